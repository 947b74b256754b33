/*
 * Turns one system snapshot into a framed card with a host name, three painted blocks and a note.
 * The constructor builds the widgets once, then applyRecord fills them, and setRecord goes through
 * the same step, so an update replaces contents without rebuilding the layout. blocksOf does all
 * the formatting and fixes the block order; the block widgets only measure and paint what they are
 * given. Measuring and painting each work out the line positions for themselves, so a change to
 * spacing or fonts has to be made in both.
 */
#include "views/system/SystemInfoView.h"

#include "appearance/IconMap.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/CardActions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Both distances enter sizeHint as well as paintEvent, which keeps the last line or the bar inside
// the bottom padding.
constexpr int blockPadding = 10;
constexpr int lineSpacing = 8;

// One painted block: header, label/value lines, the usage bar.
class InfoBlockView final : public QWidget
{
public:
    InfoBlockView(ThemeManager &theme, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(&theme)
    {
        // The height is fixed to the size hint, so a block never stretches to match a taller
        // neighbour.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Colours are looked up at paint time, so a repaint is all that a change of appearance
        // needs.
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // The number of lines and the presence of a bar decide the height, so the layout is told to
    // ask for the size again before the repaint.
    void setBlock(SystemInfoBlock block)
    {
        m_block = std::move(block);
        updateGeometry();
        update();
    }

    // Adds up the same steps paintEvent takes. Three lines and a bar give 20 for the padding, the
    // header height, three times the line height plus 8, and 12 for the bar with its gap. Each gap
    // counted here lies above its line or bar, so none is left over at the bottom.
    QSize sizeHint() const override
    {
        const int lineHeight = QFontMetrics(monoCardFont(11, QFont::Medium)).height();
        const int header = QFontMetrics(monoCardFont(10, QFont::Bold)).height();
        int height = blockPadding * 2 + header + int(m_block.items.size()) * (lineHeight + lineSpacing);
        if (m_block.progress)
            height += 4 + lineSpacing;
        return {160, height};
    }
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The theme is held by a guarded pointer, which turns null when the manager is destroyed;
        // the block then paints nothing.
        if (!m_theme)
            return;
        const ThemeManager &theme = *m_theme;
        const QColor own = theme.color(m_block.color);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres a one-pixel outline on the widget's edge pixels, so it is
        // not cut off at the border.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = own;
        fill.setAlphaF(0.1);
        QColor outline = own;
        outline.setAlphaF(0.2);
        paintContinuousBox(painter, box, 6, fill, outline);

        const QRect content = rect().adjusted(blockPadding, blockPadding, -blockPadding, -blockPadding);
        const QFont titleFont = monoCardFont(10, QFont::Bold);
        const int headerHeight = QFontMetrics(titleFont).height();
        // Centres the 12-point icon on the header line; a header 16 high puts it 2 below the top.
        // The title starts at 18, which leaves a gap of 6 after the icon.
        painter.drawPixmap(content.left(), content.top() + (headerHeight - 12) / 2,
                           IconMap::pixmap(m_block.icon, own, QSize(12, 12), devicePixelRatioF()));
        painter.setFont(titleFont);
        painter.setPen(theme.mutedColor());
        painter.drawText(QRect(content.left() + 18, content.top(), content.width() - 18, headerHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, m_block.title);

        const QFont labelFont = monoCardFont(10);
        const QFont valueFont = monoCardFont(11, QFont::Medium);
        // The value font sets the line height for the smaller label too, so both centre on the
        // same line.
        const int lineHeight = QFontMetrics(valueFont).height();
        int y = content.top() + headerHeight + lineSpacing;
        for (const auto &[label, value] : m_block.items) {
            const QRect line(content.left(), y, content.width(), lineHeight);
            painter.setFont(labelFont);
            painter.setPen(theme.mutedColor());
            const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, label);
            painter.setFont(valueFont);
            painter.setPen(theme.textColor());
            // The value gets what the label leaves, less a gap of 8. It is right-aligned and cut
            // with an ellipsis, so a long CPU model cannot run over its label.
            const QRect valueRect = line.adjusted(labelWidth + 8, 0, 0, 0);
            painter.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter,
                             QFontMetrics(valueFont).elidedText(value, Qt::ElideRight, valueRect.width()));
            y += lineHeight + lineSpacing;
        }
        if (m_block.progress) {
            const QRectF track(content.left(), y, content.width(), 4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(Qt::white, 0.1));
            painter.drawRoundedRect(track, 2, 2);
            // Only the width is clamped, so the bar stays inside its track; the colour is chosen
            // from the raw fraction. A fraction of 1.2 fills the whole track in the error colour.
            const double fraction = std::clamp(*m_block.progress, 0.0, 1.0);
            painter.setBrush(theme.color(SystemInfoView::barColor(*m_block.progress, m_block.color)));
            painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, 4), 2, 2);
        }
    }

private:
    static QColor withOpacity(QColor color, qreal opacity)
    {
        color.setAlphaF(opacity);
        return color;
    }

    QPointer<ThemeManager> m_theme;
    SystemInfoBlock m_block;
};

} // namespace

// Widgets made here without a parent get one when they are put into the frame or its layouts, so
// nothing is deleted by hand.
SystemInfoView::SystemInfoView(const SystemDisplayInfo &info, CardActions &actions, QWidget *parent)
    : RecordCard(parent)
    , m_info(info)
    , m_theme(&actions.themeManager())
{
    ThemeManager &theme = actions.themeManager();
    CardFrame *frame = CardFrame::fill(this, theme, CardFrameStyle::tinted(ThemeColorRole::secondary));
    auto *header = new CardHeader(theme, u"cpu.fill"_qs, u"System Information"_qs);
    header->setSymbolColor(CardColor::role(ThemeColorRole::secondary));
    m_hostname = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::muted), monoCardFont(11));
    header->addTrailing(m_hostname);
    frame->setHeader(header);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // Three matches the number of blocks blocksOf returns. The equal stretch shares the width
    // evenly, and the top alignment lets the CPU block, which has no bar, be shorter than the
    // others.
    for (int i = 0; i < 3; ++i) {
        auto *block = new InfoBlockView(theme);
        m_blocks << block;
        row->addWidget(block, 1, Qt::AlignTop);
    }
    column->addLayout(row);
    auto *note = new CardLabel(theme, linuxNote(), CardColor::role(ThemeColorRole::muted, 0.8), cardFont(10));
    note->setWordWrap(true);
    column->addWidget(note);
    frame->body()->addWidget(body);
    // Comes last because it writes to the host name label and the blocks made above.
    applyRecord();
}

void SystemInfoView::setRecord(const SystemDisplayInfo &info)
{
    m_info = info;
    applyRecord();
}

void SystemInfoView::applyRecord()
{
    m_hostname->setText(hostnameText());
    const QList<SystemInfoBlock> blocks = blocksOf(m_info);
    // Blocks are matched by position, and the loop stops at the shorter list. The cast holds
    // because the constructor puts nothing but InfoBlockView into m_blocks; the header knows them
    // only as QWidget, since their type is local to this file.
    for (qsizetype i = 0; i < blocks.size() && i < m_blocks.size(); ++i)
        static_cast<InfoBlockView *>(m_blocks[i])->setBlock(blocks[i]);
}

QString SystemInfoView::hostnameText() const
{
    return m_info.hostname;
}

QString SystemInfoView::formatBytes(quint64 bytes)
{
    // Units are powers of two although the labels read GB and MB: 1610612736 bytes divided by 2^30
    // is 1.5, shown as "1.5 GB".
    const double gigabytes = double(bytes) / double(1ull << 30);
    if (gigabytes >= 1)
        return QString::asprintf("%.1f GB", gigabytes);
    return QString::asprintf("%.0f MB", double(bytes) / double(1ull << 20));
}

ThemeColorRole SystemInfoView::barColor(double fraction, ThemeColorRole own)
{
    // The higher limit is tested first, or a fill of 0.95 would stop at warning. Both limits are
    // exclusive, so exactly 0.9 is still warning and exactly 0.7 keeps the block's own colour.
    if (fraction > 0.9)
        return ThemeColorRole::error;
    if (fraction > 0.7)
        return ThemeColorRole::warning;
    return own;
}

QList<SystemInfoBlock> SystemInfoView::blocksOf(const SystemDisplayInfo &info)
{
    // A total of zero is raised to 1 to avoid dividing by zero, so an unfilled snapshot with
    // nothing used gives an empty bar. With 12 GiB used of 16 GiB the result is 0.75, which
    // barColor turns into warning.
    const auto fraction = [](quint64 used, quint64 total) { return double(used) / double(std::max<quint64>(total, 1)); };
    return {
        {u"cpu"_qs,
         u"CPU"_qs,
         ThemeColorRole::info,
         {{u"Model"_qs, info.cpuModel},
          {u"Cores"_qs, QString::number(info.cpuCores)},
          {u"Usage"_qs, QString::asprintf("%.1f%%", info.cpuUsage)}},
         std::nullopt},
        {u"memorychip"_qs,
         u"MEMORY"_qs,
         ThemeColorRole::purple,
         {{u"Total"_qs, formatBytes(info.memoryTotal)},
          {u"Used"_qs, formatBytes(info.memoryUsed)},
          {u"Free"_qs, formatBytes(info.memoryFree)}},
         fraction(info.memoryUsed, info.memoryTotal)},
        {u"internaldrive"_qs,
         u"DISK"_qs,
         ThemeColorRole::warning,
         {{u"Total"_qs, formatBytes(info.diskTotal)},
          {u"Used"_qs, formatBytes(info.diskUsed)},
          {u"Free"_qs, formatBytes(info.diskFree)}},
         fraction(info.diskUsed, info.diskTotal)},
    };
}

QString SystemInfoView::linuxNote()
{
    return u"CPU usage is the load of all cores over a quarter of a second. Memory used leaves out the cache "
           u"the system can reclaim, and free is what programs can still get. Disk free is the space open to "
           u"users of the volume of /."_qs;
}

} // namespace Pemrox
