/*
 * Shows a commit as a summary with a list of changed files that open into diffs. build() creates
 * everything below one content widget, and setRecord deletes that widget and builds again,
 * carrying over which files are open. m_files runs parallel to the record's diffs, index for
 * index, and toggleFile and diffView depend on this to get from a diff ID to its widgets. The date
 * helpers turn git's text into a relative time, and a painted button draws each file row.
 */
#include "views/git/GitCommitCard.h"

#include "platform/Formatters.h"
#include "views/ai/AIDiffView.h"
#include "views/ai/AIViewParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace Pemrox {

// Matches the English names itself instead of asking the system locale. "Mon Jan 5 14:03:12 2026
// +0100" becomes 14:03:12 with an offset of 3600 seconds, which is 13:03:12 UTC. White space
// around the text is dropped; other deviations from the form give no value. The weekday must be
// one of the seven names but is not compared with the date.
std::optional<QDateTime> parseGitDefaultDate(const QString &text)
{
    static const QRegularExpression pattern(
        u"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +([0-9]{1,2}) "
        u"([0-9]{2}):([0-9]{2}):([0-9]{2}) ([0-9]{4}) ([+-])([0-9]{2})([0-9]{2})$"_qs);
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months{u"Jan"_qs, u"Feb"_qs, u"Mar"_qs, u"Apr"_qs, u"May"_qs, u"Jun"_qs,
                                    u"Jul"_qs, u"Aug"_qs, u"Sep"_qs, u"Oct"_qs, u"Nov"_qs, u"Dec"_qs};
    // indexOf counts from 0, so "Jan" gives 0 + 1 = 1. The pattern admits only names in this list,
    // so the lookup always finds one.
    const QDate day(match.captured(7).toInt(), int(months.indexOf(match.captured(2))) + 1, match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    const int zoneHours = match.captured(9).toInt();
    const int zoneMinutes = match.captured(10).toInt();
    // The pattern checks digits, not ranges, so 31 February or 25:00:00 gets this far and is
    // turned down here. A zone of +1260 fails on its minutes and +1500 on its hours.
    if (!day.isValid() || !time.isValid() || zoneMinutes >= 60 || zoneHours > 14)
        return std::nullopt;
    // The sign applies to hours and minutes together: -0330 gives -1 * (10800 + 1800) = -12600
    // seconds.
    const int offset = (match.captured(8) == u"-" ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60);
    return QDateTime(day, time, Qt::OffsetFromUTC, offset);
}

QString commitDateText(const QString &date, double now)
{
    const auto parsed = parseGitDefaultDate(date);
    if (!parsed)
        return date;
    return formatRelativeTime(double(parsed->toSecsSinceEpoch()), now, RelativeTimeStyle::abbreviated);
}

namespace {

// One changed file: chevron, icon, name, then its added and removed lines,
// on black at 20 %; pressing it opens or closes the file's diff.
class CommitFileRow final : public QAbstractButton
{
public:
    CommitFileRow(ThemeManager &theme, const AIDiffData &diff, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(&theme)
        , m_name(GitCommitCard::fileName(diff))
        , m_symbol(GitCommitCard::fileSymbol(m_name))
    {
        const auto [added, removed] = GitCommitCard::lineCounts(diff);
        m_added = u"+%1"_qs.arg(added);
        m_removed = u"-%1"_qs.arg(removed);
        setText(m_name);
        // Checked means open and picks the chevron. A click flips this state before clicked is
        // emitted; toggleFile then sets it again from the card's set of open files, which has the
        // final say.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The text is centred vertically, so the extra 12 leaves about 6 above and 6 below it.
        setFixedHeight(QFontMetrics(monoCardFont(12)).height() + 12);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QString symbol() const { return m_symbol; }
    // The height is the fixed one from the constructor. The width is only a starting point, since
    // the row expands to fill the list.
    QSize sizeHint() const override { return {200, height()}; }

protected:
    // Lays the row out from both ends: chevron and icon move x on from the left, the counts are
    // placed back from the right edge, and the name gets what is left between them.
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        const ThemeManager &theme = *m_theme;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 51));
        const qreal middle = height() / 2.0;
        const qreal dpr = devicePixelRatioF();
        qreal x = 12;
        painter.drawPixmap(QPointF(x + 1, middle - 5),
                           cachedSymbol(isChecked() ? u"chevron.down"_qs : u"chevron.right"_qs,
                                           CardColor::role(ThemeColorRole::muted).resolve(theme), 10, dpr));
        // Each symbol has a slot of 12 and a gap of 8, so x goes from 12 to 32 and then to 52,
        // where the name starts. The chevron is only 10 wide, hence its shift by 1 above.
        x += 12 + 8;
        painter.drawPixmap(QPointF(x, middle - 6),
                           cachedSymbol(m_symbol, CardColor::role(ThemeColorRole::accent).resolve(theme), 12, dpr));
        x += 12 + 8;

        const QFont countFont = monoCardFont(10);
        const QFontMetrics counts(countFont);
        const int removedWidth = counts.horizontalAdvance(m_removed);
        const int addedWidth = counts.horizontalAdvance(m_added);
        const int right = width() - 12;
        painter.setFont(countFont);
        painter.setPen(CardColor::role(ThemeColorRole::error).resolve(theme));
        painter.drawText(QRect(right - removedWidth, 0, removedWidth, height()), Qt::AlignVCenter, m_removed);
        painter.setPen(CardColor::role(ThemeColorRole::success).resolve(theme));
        painter.drawText(QRect(right - removedWidth - 4 - addedWidth, 0, addedWidth, height()), Qt::AlignVCenter,
                         m_added);

        const QFont nameFont = monoCardFont(12);
        painter.setFont(nameFont);
        painter.setPen(CardColor::role(ThemeColorRole::text).resolve(theme));
        // The 12 covers the gap of 4 between the counts and 8 in front of them. In a row 400 wide
        // with counts of 24 and 18, right is 388 and the name gets 388 - 18 - 24 - 12 - 52 = 282.
        // On a very narrow row the result would be negative, so it stops at 0.
        const int nameWidth = std::max(0, right - removedWidth - addedWidth - 12 - int(x));
        painter.drawText(QRectF(x, 0, nameWidth, height()), Qt::AlignVCenter,
                         QFontMetrics(nameFont).elidedText(m_name, Qt::ElideRight, nameWidth));
    }

private:
    QPointer<ThemeManager> m_theme;
    QString m_name;
    QString m_symbol;
    QString m_added;
    QString m_removed;
};

QHBoxLayout *tightRow(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// A title wins over both paths, and the new path over the old one, so a renamed file without a
// title appears under its new name. What counts is whether a value is present, not whether its
// text is empty.
QString GitCommitCard::fileName(const AIDiffData &diff)
{
    if (diff.title)
        return *diff.title;
    if (diff.newFile)
        return *diff.newFile;
    if (diff.oldFile)
        return *diff.oldFile;
    return u"unknown"_qs;
}

QString GitCommitCard::fileSymbol(const QString &name)
{
    static const ExtensionTable<QString> table(
        {
            {{u"swift"_qs}, u"swift"_qs},
            {{u"ts"_qs, u"tsx"_qs, u"js"_qs, u"jsx"_qs}, u"text.page"_qs},
            {{u"json"_qs}, u"curlybraces"_qs},
            {{u"md"_qs}, u"doc.richtext"_qs},
            {{u"yml"_qs, u"yaml"_qs}, u"list.bullet.indent"_qs},
        },
        u"doc"_qs);
    return table.forFileName(name);
}

// Context lines are left out. These counts come from the diff's own lines, while the header's
// totals come from the record's statistics, so the two are independent.
std::pair<qsizetype, qsizetype> GitCommitCard::lineCounts(const AIDiffData &diff)
{
    qsizetype added = 0;
    qsizetype removed = 0;
    for (const auto &hunk : diff.hunks) {
        for (const auto &line : hunk.lines) {
            if (line.type == AIDiffData::DiffLine::LineType::added)
                ++added;
            else if (line.type == AIDiffData::DiffLine::LineType::removed)
                ++removed;
        }
    }
    return {added, removed};
}

// The theme is held by reference and must outlive the card. An empty clock is replaced by the
// system time; dividing by 1000.0 keeps the fraction of a second.
GitCommitCard::GitCommitCard(const GitCommitData &data, ThemeManager &theme, Clock clock, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void GitCommitCard::setRecord(const GitCommitData &data)
{
    // An equal record must not rebuild the card, as that would discard the diff views already
    // open.
    if (data == m_data)
        return;
    m_data = data;
    // The entries point to widgets inside m_content, so they go before that widget is deleted.
    m_files.clear();
    // Files that are still there stay open.
    QSet<QString> ids;
    for (const auto &diff : std::as_const(m_data.diffs))
        ids.insert(diff.id);
    // With a and b open and a new record holding b and c, only b stays in the set.
    m_expandedFiles.intersect(ids);
    // Deleted at once, not later, so the outer layout does not hold old and new content together.
    delete m_content;
    build();
}

// Expects m_files to be empty and the previous content gone, which holds for both callers.
void GitCommitCard::build()
{
    CardFrameStyle style;
    style.outline = CardColor::role(ThemeColorRole::muted, 0.2);
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    CardFrame *frame = CardFrame::fill(m_content, m_theme, style);
    const CardColor muted = CardColor::role(ThemeColorRole::muted);

    auto *summary = new QWidget;
    auto *rows = new QVBoxLayout(summary);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new GitSymbol(m_theme, u"arrow.triangle.branch"_qs, 14, CardColor::role(ThemeColorRole::accent)));
    m_hash = new CardLabel(m_theme, m_data.shortHash, CardColor::role(ThemeColorRole::accent),
                           monoCardFont(13, QFont::Bold));
    header->addWidget(m_hash);
    // Takes the text before the first line break: "Add parser\n\nDetails" shows as "Add parser".
    m_subject = new ElidedCardLabel(m_theme, m_data.message.section(u'\n', 0, 0), CardColor::role(ThemeColorRole::text),
                                    cardFont(13, QFont::Medium));
    header->addWidget(m_subject, 1);
    // Cleared first because a rebuild leaves it pointing to a deleted box, and statsText tests it
    // for null. The same goes for m_expand below.
    m_stats = nullptr;
    if (m_data.stats) {
        m_stats = new QWidget;
        auto *stats = tightRow(8);
        m_stats->setLayout(stats);
        stats->addWidget(new CardLabel(m_theme, u"%1 files"_qs.arg(m_data.stats->filesChanged), muted, monoCardFont(11)));
        auto *lines = tightRow(4);
        lines->addWidget(new CardLabel(m_theme, u"+%1"_qs.arg(m_data.stats->insertions),
                                       CardColor::role(ThemeColorRole::success), monoCardFont(11)));
        lines->addWidget(new CardLabel(m_theme, u"-%1"_qs.arg(m_data.stats->deletions),
                                       CardColor::role(ThemeColorRole::error), monoCardFont(11)));
        stats->addLayout(lines);
        header->addWidget(m_stats);
    }
    m_expand = nullptr;
    if (!m_data.diffs.isEmpty()) {
        m_expand = new GitSymbolButton(m_theme, u"chevron.up"_qs, 12, muted);
        m_expand->setBox({16, 16});
        connect(m_expand, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
        header->addWidget(m_expand);
    }
    rows->addLayout(header);

    auto *second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(12);
    auto *who = tightRow(4);
    who->addWidget(new GitSymbol(m_theme, u"person.fill"_qs, 10, muted));
    m_author = new CardLabel(m_theme, m_data.author, muted, cardFont(11));
    who->addWidget(m_author);
    second->addLayout(who);
    auto *when = tightRow(4);
    when->addWidget(new GitSymbol(m_theme, u"clock"_qs, 10, muted));
    // The clock is read once per build, so the relative time moves on only when another record
    // rebuilds the card.
    m_date = new CardLabel(m_theme, commitDateText(m_data.date, m_clock()), muted, cardFont(11));
    when->addWidget(m_date);
    second->addLayout(when);
    second->addStretch();
    m_copy = new GitSymbolButton(m_theme, u"doc.on.doc"_qs, 10, muted);
    m_copy->setBox({14, 14});
    m_copy->setToolTip(u"Copy commit hash"_qs);
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_data.hash);
    });
    second->addWidget(m_copy);
    rows->addLayout(second);
    frame->setHeader(summary);

    m_fileList = new QWidget;
    auto *list = new QVBoxLayout(m_fileList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const AIDiffData &diff : std::as_const(m_data.diffs)) {
        File file;
        file.row = new CommitFileRow(m_theme, diff, m_fileList);
        file.row->setChecked(m_expandedFiles.contains(diff.id));
        // Captures the ID by value, since the loop's reference does not last until a click.
        // toggleFile finds the position again from it.
        connect(file.row, &QAbstractButton::clicked, this, [this, id = diff.id] { toggleFile(id); });
        list->addWidget(file.row);
        file.holder = new QWidget(m_fileList);
        auto *holder = new QVBoxLayout(file.holder);
        holder->setContentsMargins(24, 0, 0, 0);
        file.holder->setVisible(false);
        list->addWidget(file.holder);
        m_files.append(file);
    }
    frame->body()->addWidget(m_fileList);
    // Files that were open before a newer record open again.
    const QSet<QString> open = m_expandedFiles;
    // toggleFile flips membership, so an ID still in the set would be closed instead of opened.
    // The copy drives the loop while the member fills up again.
    m_expandedFiles.clear();
    for (const QString &id : open)
        toggleFile(id);
    applyExpanded();
}

void GitCommitCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    applyExpanded();
}

// Without diffs there is no expand button, and the list stays hidden whatever m_expanded says.
void GitCommitCard::applyExpanded()
{
    if (m_expand)
        m_expand->setSymbol(m_expanded ? u"chevron.up"_qs : u"chevron.down"_qs);
    m_fileList->setVisible(m_expanded && !m_data.diffs.isEmpty());
    updateGeometry();
}

// An ID that is not in the record changes nothing. If two diffs share an ID, the first one is
// toggled.
void GitCommitCard::toggleFile(const QString &id)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_data.diffs.size(); ++i) {
        if (m_data.diffs[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    File &file = m_files[index];
    const bool open = !m_expandedFiles.contains(id);
    if (open) {
        m_expandedFiles.insert(id);
        // Closing only hides the holder, so a view that was built once is shown again as it was
        // left, until a new record replaces it.
        if (!file.diff) {
            file.diff = new AIDiffView(m_data.diffs[index], m_theme, file.holder);
            file.holder->layout()->addWidget(file.diff);
        }
    } else {
        m_expandedFiles.remove(id);
    }
    file.row->setChecked(open);
    file.holder->setVisible(open);
    updateGeometry();
}

// Reads the labels back in the order they were added: 3 files, 10 insertions and 2 deletions give
// "3 files +10 -2".
QString GitCommitCard::statsText() const
{
    if (!m_stats)
        return {};
    QStringList texts;
    for (const CardLabel *label : m_stats->findChildren<CardLabel *>())
        texts << label->text();
    return texts.join(u' ');
}

QList<QAbstractButton *> GitCommitCard::fileRows() const
{
    QList<QAbstractButton *> rows;
    for (const File &file : m_files)
        rows << file.row;
    return rows;
}

// Null stands for a file not opened yet as well as for an unknown ID.
AIDiffView *GitCommitCard::diffView(const QString &id) const
{
    for (qsizetype i = 0; i < m_data.diffs.size(); ++i) {
        if (m_data.diffs[i].id == id)
            return m_files[i].diff;
    }
    return nullptr;
}

} // namespace Pemrox
