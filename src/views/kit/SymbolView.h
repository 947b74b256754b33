#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace Pemrox {

// A fixed-size symbol of the icon map, tinted with one colour at an opacity.
// Cards use it for every symbol they draw; its owner recolours it when the
// theme changes.
class SymbolView final : public QWidget
{
public:
    SymbolView(const QString &symbol, int side, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color = Qt::white;
    qreal m_opacity = 1;
};

} // namespace Pemrox
