/*
 * Lays out widgets of fixed ideal sizes and checks where each lands for a given width, and the
 * height that results. Two tests run tables of widths through arrange() and then ask
 * heightForWidth() for the same width, so positions and height have to agree. The last test goes
 * through a shown host with margins and a hidden item, and ends with a layout that holds nothing.
 */
#include "views/kit/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

class Fixed final : public QWidget
{
public:
    explicit Fixed(QSize size)
        : m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

TEST(FlowLayoutTest, GeometryByWidth)
{
    // Mixed heights, so that a row's height comes from its tallest item. With spacing 5 the row
    // ends at 40 + 5 + 30 + 5 + 50 + 5 + 20 = 155, the edge the second and third cases probe.
    const QList<QSize> sizes = {{40, 20}, {30, 10}, {50, 30}, {20, 20}};
    const struct
    {
        const char *name;
        int width;
        int spacing;
        QList<QPoint> origins;
        // Bottom of the lowest item: at width 154 the last one starts at 35 and is 20 high, so 55.
        int height;
    } cases[] = {
        {"one row when everything fits", 200, 5, {{0, 0}, {45, 0}, {80, 0}, {135, 0}}, 30},
        {"exactly the width of the row fits", 155, 5, {{0, 0}, {45, 0}, {80, 0}, {135, 0}}, 30},
        {"one point less wraps the last", 154, 5, {{0, 0}, {45, 0}, {80, 0}, {0, 35}}, 55},
        // The third starts a row below the tallest of the first (20 + 8).
        {"wrap below the tallest", 90, 8, {{0, 0}, {48, 0}, {0, 28}, {58, 28}}, 58},
        // Each item passes the edge, the first too: it starts under an empty row.
        {"narrower than any item: one per row", 10, 2, {{0, 2}, {0, 24}, {0, 36}, {0, 68}}, 88},
        {"no spacing", 70, 0, {{0, 0}, {40, 0}, {0, 20}, {50, 20}}, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *layout = new FlowLayout(&host, c.spacing);
        for (const QSize size : sizes)
            layout->addWidget(new Fixed(size));
        const QList<QRect> rects = layout->arrange(c.width);
        // Stops on a wrong count, since the loop below indexes rects by item.
        ASSERT_EQ(rects.size(), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(rects[i].topLeft(), c.origins[i]) << "item " << i;
            EXPECT_EQ(rects[i].size(), sizes[i]) << "items keep their ideal size";
        }
        EXPECT_EQ(layout->heightForWidth(c.width), c.height);
    }
}

TEST(FlowLayoutTest, CountBadges)
{
    // Three badges as the workspace card makes them, spacing 8.
    const QList<QSize> badges = {{60, 14}, {80, 16}, {70, 14}};
    const struct
    {
        const char *name;
        int width;
        QList<QPoint> origins;
        // At width 160 the first two end at 60 + 8 + 80 = 148. The third would reach 226, so it
        // wraps to 16 + 8 = 24 and the height is 24 + 14 = 38.
        int height;
    } cases[] = {
        {"all three fit: one row as tall as the tallest", 300, {{0, 0}, {68, 0}, {156, 0}}, 16},
        {"room for two: the third 8 below the first row", 160, {{0, 0}, {68, 0}, {0, 24}}, 38},
        {"first wider than the width: one spacing below the top", 50, {{0, 8}, {0, 30}, {0, 54}}, 68},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *layout = new FlowLayout(&host, 8);
        for (const QSize size : badges)
            layout->addWidget(new Fixed(size));
        const QList<QRect> rects = layout->arrange(c.width);
        for (int i = 0; i < badges.size(); ++i)
            EXPECT_EQ(rects[i].topLeft(), c.origins[i]) << "badge " << i;
        EXPECT_EQ(layout->heightForWidth(c.width), c.height);
    }
}

TEST(FlowLayoutTest, SizeMarginsHiddenItemsAndPlacement)
{
    QWidget host;
    auto *layout = new FlowLayout(&host, 4);
    layout->setContentsMargins(3, 2, 3, 2);
    auto *a = new Fixed({30, 10});
    auto *hidden = new Fixed({500, 500});
    auto *b = new Fixed({30, 16});
    layout->addWidget(a);
    layout->addWidget(hidden);
    layout->addWidget(b);
    hidden->hide();
    // Unbounded width: one row, as wide as the items and their spacing.
    EXPECT_EQ(layout->sizeHint(), QSize(3 + 30 + 4 + 30 + 3, 2 + 16 + 2));
    EXPECT_TRUE(layout->hasHeightForWidth());
    // The side margins leave 50 - 6 = 44, less than the 30 + 4 + 30 both items need, so b starts a
    // second row.
    EXPECT_EQ(layout->heightForWidth(50), 2 + 10 + 4 + 16 + 2) << "the margins count, the hidden item does not";
    host.resize(50, layout->heightForWidth(50));
    host.show();
    EXPECT_EQ(a->geometry(), QRect(3, 2, 30, 10));
    EXPECT_EQ(b->geometry(), QRect(3, 16, 30, 16));

    // No parent widget owns this layout, hence the delete below.
    auto *empty = new FlowLayout(nullptr, 4);
    EXPECT_EQ(empty->heightForWidth(100), 0);
    EXPECT_EQ(empty->sizeHint(), QSize(0, 0));
    delete empty;
}
