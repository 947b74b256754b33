#include "views/git/GitLogCard.h"

#include "views/git/GitCardParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ClampedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

CardColor role(ThemeColorRole r, qreal opacity = 1)
{
    return CardColor::role(r, opacity);
}

// The history column: the dot at the top, then the line to the next commit.
class HistoryColumn final : public QWidget
{
public:
    HistoryColumn(ThemeManager &theme, CardColor dot, bool line, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
        , m_dot(dot)
        , m_line(line)
    {
        setFixedWidth(10);
        setMinimumHeight(10);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dot.resolve(*m_theme));
        painter.drawEllipse(QRectF(0, 0, 10, 10));
        if (m_line)
            painter.fillRect(QRectF(4, 10, 2, height() - 10), role(ThemeColorRole::muted, 0.3).resolve(*m_theme));
    }

private:
    QPointer<ThemeManager> m_theme;
    CardColor m_dot;
    bool m_line;
};

// A scroll area as tall as its content up to the cap.
class CappedScrollArea final : public QScrollArea
{
public:
    CappedScrollArea(int cap, QWidget *parent = nullptr)
        : QScrollArea(parent)
        , m_cap(cap)
    {
    }

    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        if (!content)
            return {0, 0};
        const int width = std::max(1, viewport()->width());
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        return {content->sizeHint().width(), std::min(m_cap, height)};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

private:
    int m_cap;
};

void applyMessageColor(ClampedText *message, const ThemeManager &theme)
{
    message->setColor(theme.textColor());
}

} // namespace

GitLogRow::GitLogRow(ThemeManager &theme, const GitCommitInfo &commit, bool isLast, CopyFeedback &copied,
                     QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_commit(commit)
    , m_isLast(isLast)
    , m_history(new HistoryColumn(theme, dotColor(), !isLast, this))
    , m_message(new ClampedText(2, this))
    , m_copy(new GitCopyButton(theme, copied, commit.shortHash, 9, this))
    , m_author(new CardLabel(theme, commit.author, role(ThemeColorRole::muted), cardFont(11), this))
    , m_date(new CardLabel(theme, commit.relativeDate, role(ThemeColorRole::muted, 0.7), cardFont(11), this))
{
    QHBoxLayout *row = gitRow(this, 12, {12, 8, 12, 8});
    row->addWidget(m_history);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    m_message->setFont(cardFont(13, QFont::Medium));
    m_message->setText(commit.message);
    applyMessageColor(m_message, theme);
    connect(&theme, &ThemeManager::appearanceChanged, m_message, [this] {
        if (m_theme)
            applyMessageColor(m_message, *m_theme);
    });
    first->addWidget(m_message, 1, Qt::AlignTop);
    if (commit.isHead) {
        m_head = new GitBadge(theme, {}, u"HEAD"_qs,
                              {.font = cardFont(9, QFont::Bold),
                               .color = CardColor::fixed(Qt::white),
                               .background = role(ThemeColorRole::accent),
                               .padding = {6, 2, 6, 2},
                               .radius = 3},
                              this);
        first->addWidget(m_head, 0, Qt::AlignTop);
    }
    texts->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    m_copy->setLeadingText(commit.shortHash, monoCardFont(11), role(ThemeColorRole::warning));
    second->addWidget(m_copy);
    second->addStretch(1);
    second->addWidget(m_author);
    second->addWidget(m_date);
    texts->addLayout(second);
    row->addLayout(texts, 1);
}

CardColor GitLogRow::dotColor() const
{
    return role(m_commit.isHead ? ThemeColorRole::accent : ThemeColorRole::muted);
}

GitLogCard::GitLogCard(const GitLogData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(&theme)
    , m_data(data)
    , m_copied(new CopyFeedback(CopyFeedback::Reset::ifStillShowing, this))
    , m_header(new CardHeader(theme, u"clock.arrow.circlepath"_qs, u"git log"_qs))
    , m_count(new CardLabel(theme, {}, role(ThemeColorRole::muted), cardFont(11)))
    , m_scroll(new CappedScrollArea(maximumListHeight))
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    followRowWidth(this);
    m_branch = new GitBadge(theme, u"arrow.triangle.branch"_qs, {},
                            {.symbolSide = 10,
                             .font = monoCardFont(11, QFont::Medium),
                             .color = role(ThemeColorRole::accent),
                             .background = role(ThemeColorRole::accent, 0.15),
                             .padding = {8, 3, 8, 3},
                             .radius = 4});
    m_header->addTrailing(m_branch);
    m_header->addTrailing(m_count);
    frame->setHeader(m_header);

    m_listLayout->setContentsMargins(0, 8, 0, 8);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch(1);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turned it on
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    frame->body()->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &GitLogCard::buildVisibleRows);
    rebuild();
}

QString GitLogCard::countText(qsizetype count)
{
    return QString::number(count) + u" commits"_qs;
}

std::optional<QString> GitLogCard::copiedHash() const
{
    if (!m_copied->isShowing())
        return std::nullopt;
    return m_copied->shownText();
}

QSize GitLogCard::sizeHint() const
{
    return rowWideHint(this, RecordCard::sizeHint());
}

void GitLogCard::setRecord(const GitLogData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

void GitLogCard::setGrownRecord(const GitLogData &data)
{
    const qsizetype before = m_data.commits.size();
    if (data.branch != m_data.branch || data.commits.size() < before)
        return setRecord(data);
    if (data.commits.size() == before)
        return;
    m_data = data;
    // The row that was last draws its line down to the commits after it now.
    if (m_rows.size() == before && !m_rows.isEmpty())
        delete m_rows.takeLast();
    m_count->setText(countText(m_data.commits.size()));
    buildVisibleRows();
}

void GitLogCard::resizeEvent(QResizeEvent *event)
{
    RecordCard::resizeEvent(event);
    buildVisibleRows();
}

void GitLogCard::rebuild()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_branch->label()->setText(m_data.branch);
    m_branch->label()->setVisible(!m_data.branch.isEmpty());
    m_count->setText(countText(m_data.commits.size()));
    buildVisibleRows();
}

void GitLogCard::buildVisibleRows()
{
    // A row is at least this tall: one line of subject and the hash line.
    const int shortestRow = 8 + QFontMetrics(cardFont(13)).height() + 4 + QFontMetrics(cardFont(11)).height() + 8;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    const qint64 wanted = qint64(bar->value()) + 2 * maximumListHeight;
    qint64 built = 0;
    for (const GitLogRow *row : std::as_const(m_rows))
        built += std::max(shortestRow, row->height());
    const qsizetype before = m_rows.size();
    while (m_rows.size() < m_data.commits.size() && built < wanted) {
        const qsizetype index = m_rows.size();
        auto *row = new GitLogRow(*m_theme, m_data.commits.at(index), index == m_data.commits.size() - 1, *m_copied,
                                  m_list);
        m_listLayout->insertWidget(int(index), row);
        m_rows << row;
        built += shortestRow;
    }
    if (m_rows.size() != before)
        m_scroll->updateGeometry();
}

} // namespace Pemrox
