/*
 * Lists suggested commit messages and lets the user copy one or commit with it. build() makes one
 * row per message, and refresh() derives the changing texts, symbols and colours from the copy
 * feedback, the index being applied and the index already applied. applyCommitMessage moves
 * through that state: it marks the row, starts git, and settles the outcome in the callback,
 * refreshing after each change. The lists of row boxes and buttons share the order of the
 * messages, so one index serves them all.
 */
#include "views/git/GitCommitMessageCard.h"

#include "appearance/ThemeManager.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// A one-colour badge: the label on its colour at 15 %.
QWidget *badge(ThemeManager &theme, CardLabel *label, CardColor color, QMargins padding, qreal radius, bool circle)
{
    // The paint callback lives as long as the box, so it holds the theme weakly and draws nothing
    // once the theme is gone. It resolves the colour at each paint, which lets a repaint pick up a
    // changed theme.
    QPointer<ThemeManager> guard(&theme);
    auto *box = new PaintedBox([guard, color, radius, circle](QPainter &painter, const QRectF &rect) {
        if (!guard)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.withOpacity(0.15).resolve(*guard));
        if (circle)
            painter.drawEllipse(rect);
        else
            painter.drawRoundedRect(rect, radius, radius);
    });
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return box;
}

} // namespace

GitCommitMessageCard::GitCommitMessageCard(const GitCommitMessageData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_copied(new CopyFeedback(CopyFeedback::Reset::ifStillShowing, this))
    , m_count(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11)))
    , m_rows(new QWidget)
    , m_failure(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::error), cardFont(11)))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new CardHeader(theme, u"text.badge.checkmark"_qs, u"/git scm"_qs);
    header->addTrailing(m_count);
    frame->setHeader(header);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    column->addWidget(m_rows);
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden and not merely empty, because failureText uses the hidden state to tell whether there
    // is a failure.
    m_failure->hide();
    column->addWidget(m_failure);

    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 4, 0, 0);
    footerRow->setSpacing(6);
    auto *info = new SymbolView(u"info.circle"_qs, 11);
    info->setColor(theme.color(ThemeColorRole::muted));
    // The icon is the context object, so the connection ends with it. The theme captured by
    // reference is also the sender, and therefore exists when the lambda runs.
    connect(&theme, &ThemeManager::appearanceChanged, info,
            [info, &theme] { info->setColor(theme.color(ThemeColorRole::muted)); });
    footerRow->addWidget(info);
    footerRow->addWidget(new CardLabel(theme, u"Click Apply to commit, or Copy to use manually"_qs,
                                       CardColor::role(ThemeColorRole::muted), cardFont(11)));
    footerRow->addStretch(1);
    column->addWidget(footer);
    frame->body()->addWidget(body);

    // Brings the Copy buttons back in line when the feedback state changes without a press on this
    // card.
    connect(m_copied, &CopyFeedback::changed, this, &GitCommitMessageCard::refresh);
    build();
}

void GitCommitMessageCard::setRecord(const GitCommitMessageData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    build();
}

// The type is compared in lower case, so "Feat" and "feat" get the same colour. A type outside the
// table, such as "build", falls back to the accent colour.
ThemeColorRole GitCommitMessageCard::commitTypeColor(const QString &type)
{
    static const QHash<QString, ThemeColorRole> roles{
        {u"feat"_qs, ThemeColorRole::success}, {u"fix"_qs, ThemeColorRole::error},
        {u"refactor"_qs, ThemeColorRole::purple}, {u"docs"_qs, ThemeColorRole::info},
        {u"style"_qs, ThemeColorRole::accent},  {u"test"_qs, ThemeColorRole::warning},
        {u"chore"_qs, ThemeColorRole::muted},   {u"perf"_qs, ThemeColorRole::orange},
    };
    return roles.value(type.toLower(), ThemeColorRole::accent);
}

QString GitCommitMessageCard::countText() const
{
    return QString::number(m_data.messages.size()) + u" suggestions"_qs;
}

// Finds the row by its text, as no index is stored for a copy. When two messages have the same
// full text, the first one counts as copied.
std::optional<int> GitCommitMessageCard::copiedIndex() const
{
    if (!m_copied->isShowing())
        return std::nullopt;
    for (int i = 0; i < m_data.messages.size(); ++i) {
        if (m_copied->isShowing(m_data.messages.at(i).full))
            return i;
    }
    return std::nullopt;
}

// isHidden looks at the label's own flag, so a failure is reported even while the card itself is
// not on screen.
QString GitCommitMessageCard::failureText() const
{
    return m_failure->isHidden() ? QString() : m_failure->text();
}

void GitCommitMessageCard::build()
{
    ThemeManager &theme = *m_theme;
    // Deleting a row box also deletes the labels and buttons inside it, so the button lists are
    // only cleared. Deleting their entries as well would free the buttons twice.
    qDeleteAll(m_rowBoxes);
    m_rowBoxes.clear();
    m_copyButtons.clear();
    m_applyButtons.clear();
    auto *rows = static_cast<QVBoxLayout *>(m_rows->layout());
    for (int i = 0; i < m_data.messages.size(); ++i) {
        const CommitMessageOption &option = m_data.messages.at(i);
        QPointer<ThemeManager> guard(&theme);
        // Compares its own index with m_appliedIndex at paint time, so a plain update() is enough
        // to switch the row to the success colours.
        auto *row = new PaintedBox([this, guard, i](QPainter &painter, const QRectF &rect) {
            if (!guard)
                return;
            const bool applied = m_appliedIndex == i;
            const QColor fill = applied ? CardColor::role(ThemeColorRole::success, 0.1).resolve(*guard)
                                        : CardColor::fixed(Qt::white, 0.03).resolve(*guard);
            const QColor line = applied ? CardColor::role(ThemeColorRole::success, 0.3).resolve(*guard)
                                        : CardColor::fixed(Qt::white, 0.05).resolve(*guard);
            painter.setRenderHint(QPainter::Antialiasing);
            paintRoundedBox(painter, rect, 8, fill, line);
        });
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(12);

        auto *number = new CardLabel(theme, QString::number(i + 1), CardColor::role(ThemeColorRole::accent),
                                     monoCardFont(12, QFont::Bold));
        QWidget *numberBadge = badge(theme, number, CardColor::role(ThemeColorRole::accent), {}, 0, true);
        numberBadge->setFixedSize(20, 20);
        layout->addWidget(numberBadge);

        const CardColor typeColor = CardColor::role(commitTypeColor(option.type));
        layout->addWidget(badge(theme, new CardLabel(theme, option.type, typeColor, cardFont(11, QFont::DemiBold)),
                                typeColor, {8, 3, 8, 3}, 4, false));
        // A scope that is present but empty would otherwise show as "()".
        if (option.scope && !option.scope->isEmpty())
            layout->addWidget(new CardLabel(theme, u'(' + *option.scope + u')', CardColor::role(ThemeColorRole::muted),
                                            monoCardFont(12)));
        auto *description = new ElidedLabel(option.description, Qt::ElideRight);
        description->setFont(monoCardFont(13));
        QPalette palette = description->palette();
        palette.setColor(QPalette::WindowText, theme.color(ThemeColorRole::text));
        description->setPalette(palette);
        // The label takes its colour from a palette holding a plain colour, so the new theme's
        // text colour has to be written into it again.
        connect(&theme, &ThemeManager::appearanceChanged, description, [description, guard] {
            if (!guard)
                return;
            QPalette p = description->palette();
            p.setColor(QPalette::WindowText, guard->color(ThemeColorRole::text));
            description->setPalette(p);
        });
        layout->addWidget(description, 1);

        auto *copy = new CardButton(theme, u"doc.on.doc"_qs, u"Copy"_qs);
        copy->setFont(cardFont(11));
        connect(copy, &QAbstractButton::clicked, this, [this, i] { copyCommitMessage(i); });
        auto *apply = new CardButton(theme, u"arrow.right.circle.fill"_qs, u"Apply"_qs);
        apply->setFont(cardFont(11, QFont::Medium));
        apply->setPadding({10, 4, 10, 4});
        apply->setForeground(CardColor::fixed(Qt::white));
        connect(apply, &QAbstractButton::clicked, this, [this, i] { applyCommitMessage(i); });
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(copy);
        buttons->addWidget(apply);
        layout->addLayout(buttons);

        rows->addWidget(row);
        m_rowBoxes << row;
        m_copyButtons << copy;
        m_applyButtons << apply;
    }
    refresh();
}

// Sets the full state of every row whatever has changed, so callers need not say what they
// altered.
void GitCommitMessageCard::refresh()
{
    m_count->setText(countText());
    const auto copied = copiedIndex();
    for (int i = 0; i < m_applyButtons.size(); ++i) {
        CardButton *copy = m_copyButtons.at(i);
        // An empty optional equals no index, so without a recent copy no row shows the
        // confirmation.
        const bool confirming = copied == i;
        copy->setSymbol(confirming ? u"checkmark"_qs : u"doc.on.doc"_qs);
        copy->setText(confirming ? u"Copied"_qs : u"Copy"_qs);
        copy->setForeground(CardColor::role(confirming ? ThemeColorRole::success : ThemeColorRole::muted));

        CardButton *apply = m_applyButtons.at(i);
        const bool applied = m_appliedIndex == i;
        const bool applying = m_applyingIndex == i;
        // While the commit runs, the turning arrows stand for the progress ring.
        apply->setSymbol(applying ? u"arrow.triangle.2.circlepath"_qs
                                  : applied ? u"checkmark.circle.fill"_qs : u"arrow.right.circle.fill"_qs);
        apply->setText(applied ? u"Committed!"_qs : u"Apply"_qs);
        apply->setBackground(CardColor::role(applied ? ThemeColorRole::success : ThemeColorRole::accent));
        // One running or finished commit disables Apply in all rows, which keeps a second
        // suggestion from being committed on top. After a failure both indexes are empty and the
        // buttons work again.
        apply->setEnabled(!m_applyingIndex && !m_appliedIndex);
        m_rowBoxes.at(i)->update();
    }
}

void GitCommitMessageCard::copyCommitMessage(int index)
{
    if (index < 0 || index >= m_data.messages.size())
        return;
    // Passes the full text, the same value copiedIndex later compares with.
    m_copied->copy(m_data.messages.at(index).full);
}

// Repeats the condition behind the disabled buttons, so a call that does not come from a button
// obeys the same rule: one commit at a time, and none after a success.
void GitCommitMessageCard::applyCommitMessage(int index)
{
    if (index < 0 || index >= m_data.messages.size() || m_applyingIndex || m_appliedIndex)
        return;
    m_applyingIndex = index;
    m_failure->clear();
    m_failure->hide();
    refresh();
    // The message is one argument: no shell reads it. Both streams are read
    // to the end, so a commit that prints a lot never stalls.
    const QStringList arguments{u"commit"_qs, u"-m"_qs, m_data.messages.at(index).full};
    // The callback keeps the index and not a pointer to the row, since the rows may have been
    // rebuilt by the time git ends.
    m_git.runDetached(this, m_data.workingDirectory, arguments, [this, index](const ProcessResult &result) {
        // Cleared for either outcome, so the symbol for a running commit goes away after a failure
        // too.
        m_applyingIndex.reset();
        if (result.exitCode == 0) {
            m_appliedIndex = index;
        } else {
            const QString words = result.combined.trimmed();
            // Shows git's own output if there is some. With exit code 128 and no output, the label
            // reads "git commit failed with exit code 128".
            m_failure->setText(words.isEmpty() ? u"git commit failed with exit code %1"_qs.arg(result.exitCode) : words);
            m_failure->show();
        }
        refresh();
        // Comes after refresh, on success and failure alike, so a listener finds buttons and
        // failure text up to date.
        Q_EMIT applyFinished();
    });
}

} // namespace Pemrox
