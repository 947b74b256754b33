#include "views/git/GitBranchCard.h"

#include "views/git/GitCardParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

CardColor role(ThemeColorRole r, qreal opacity = 1)
{
    return CardColor::role(r, opacity);
}

} // namespace

GitBranchRow::GitBranchRow(ThemeManager &theme, const GitBranchInfo &branch, CopyFeedback &copied, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_branch(branch)
    , m_name(new CardLabel(theme, branch.name, role(branch.isCurrent ? ThemeColorRole::accent : ThemeColorRole::text),
                           monoCardFont(13, branch.isCurrent ? QFont::DemiBold : QFont::Normal), this))
    , m_copy(new GitCopyButton(theme, copied, branch.name, 10, this))
{
    QHBoxLayout *row = gitRow(this, 10, {8, 6, 8, 6});
    if (branch.isCurrent) {
        row->addWidget(themedSymbol(theme, u"checkmark.circle.fill"_qs, 12, role(ThemeColorRole::success), this));
    } else {
        auto *circle = new PaintedBox(
            [themePointer = QPointer<ThemeManager>(&theme)](QPainter &painter, const QRectF &rect) {
                if (!themePointer)
                    return;
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(role(ThemeColorRole::muted, 0.5).resolve(*themePointer), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
            },
            this);
        circle->setFixedSize(12, 12);
        connect(&theme, &ThemeManager::appearanceChanged, circle, qOverload<>(&QWidget::update));
        row->addWidget(circle);
    }
    row->addWidget(m_name);
    if (branch.isRemote) {
        m_remote = new GitBadge(theme, {}, u"remote"_qs,
                                {.font = cardFont(9),
                                 .color = role(ThemeColorRole::purple),
                                 .background = role(ThemeColorRole::purple, 0.15),
                                 .padding = {4, 1, 4, 1},
                                 .radius = 3},
                                this);
        row->addWidget(m_remote);
    }
    row->addStretch(1);
    row->addWidget(m_copy);
    if (branch.lastCommitDate) {
        m_date = new CardLabel(theme, *branch.lastCommitDate, role(ThemeColorRole::muted, 0.7), cardFont(11), this);
        row->addWidget(m_date);
    }
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString GitBranchRow::currentMark() const
{
    return m_branch.isCurrent ? u"checkmark.circle.fill"_qs : QString();
}

void GitBranchRow::paintEvent(QPaintEvent *)
{
    if (!m_theme || !m_branch.isCurrent)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect(), 6), role(ThemeColorRole::accent, 0.1).resolve(*m_theme));
}

GitBranchCard::GitBranchCard(const GitBranchData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(&theme)
    , m_data(data)
    , m_copied(new CopyFeedback(CopyFeedback::Reset::ifStillShowing, this))
    , m_header(new CardHeader(theme, u"arrow.triangle.branch"_qs, u"git branch"_qs))
    , m_count(new CardLabel(theme, {}, role(ThemeColorRole::muted), cardFont(11)))
    , m_list(new QWidget)
{
    CardFrame *frame = CardFrame::fill(this, theme);
    followRowWidth(this);
    m_header->addTrailing(m_count);
    frame->setHeader(m_header);
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(4);
    frame->body()->addWidget(m_list);
    rebuild();
}

QString GitBranchCard::countText(qsizetype count)
{
    return QString::number(count) + u" branch"_qs + (count == 1 ? QString() : u"es"_qs);
}

std::optional<QString> GitBranchCard::copiedBranch() const
{
    if (!m_copied->isShowing())
        return std::nullopt;
    return m_copied->shownText();
}

GitBranchRow *GitBranchCard::row(const QString &name) const
{
    for (GitBranchRow *shown : m_rows)
        if (shown->branch().name == name)
            return shown;
    return nullptr;
}

QSize GitBranchCard::sizeHint() const
{
    return rowWideHint(this, RecordCard::sizeHint());
}

void GitBranchCard::setRecord(const GitBranchData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

void GitBranchCard::rebuild()
{
    ThemeManager &theme = *m_theme;
    qDeleteAll(m_list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_rows.clear();
    m_remoteHeading = nullptr;
    m_count->setText(countText(m_data.branches.size()));
    auto *list = static_cast<QVBoxLayout *>(m_list->layout());
    const auto addGroup = [&](bool remote) {
        for (const GitBranchInfo &branch : std::as_const(m_data.branches)) {
            if (branch.isRemote != remote)
                continue;
            auto *shown = new GitBranchRow(theme, branch, *m_copied, m_list);
            list->addWidget(shown);
            m_rows << shown;
        }
    };
    addGroup(false);
    const bool anyRemote
        = std::any_of(m_data.branches.cbegin(), m_data.branches.cend(), [](const GitBranchInfo &b) { return b.isRemote; });
    if (anyRemote) {
        auto *dividerBox = new QWidget(m_list);
        auto *dividerLayout = new QVBoxLayout(dividerBox);
        dividerLayout->setContentsMargins(0, 4, 0, 4);
        auto *line = new GitTintedBox(theme, CardColor::fixed(Qt::white, 0.1), 0, CardColor::clear(), dividerBox);
        line->setFixedHeight(1);
        dividerLayout->addWidget(line);
        list->addWidget(dividerBox);
        m_remoteHeading = new CardLabel(theme, u"Remote"_qs, role(ThemeColorRole::muted), cardFont(10, QFont::DemiBold),
                                        m_list);
        m_remoteHeading->setContentsMargins(4, 0, 4, 0);
        list->addWidget(m_remoteHeading);
        addGroup(true);
    }
}

} // namespace Pemrox
