#pragma once

#include <QLayout>
#include <QList>

namespace Pemrox {

// Places its items at their ideal size left to right from the top-left
// corner, spacing() apart; an item that would pass the right edge starts a
// new row at the left edge, spacing() below the tallest item of the row
// before (also when the row is empty, so an item wider than the width starts
// one spacing below the top). Its size is the width it is given by the total height of its rows
// (height for width); without a width every item stands in one row.
class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The item rectangles for a width (relative to the contents' top left).
    QList<QRect> arrange(int width) const;

private:
    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace Pemrox
