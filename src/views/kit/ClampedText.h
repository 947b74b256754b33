#pragma once

#include <QColor>
#include <QWidget>

namespace Pemrox {

// Plain wrapped text cut to a number of lines; the last line shown ends in
// "…" when text is left over. Not selectable. Its height follows its width.
class ClampedText final : public QWidget
{
public:
    ClampedText(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);

    // The lines shown at a width.
    QStringList lines(int width) const;
    // The lines of text in font at a width, at most maxLines (for painted rows).
    static QStringList clampLines(const QString &text, const QFont &font, int width, int maxLines);
    QStringList shownLines() const { return lines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_maxLines;
    QString m_text;
    QColor m_color;
};

} // namespace Pemrox
