/*
 * Shows a push record as a card: the header is updated in place, and the content below it is
 * rebuilt from m_data when the record changes. The content has an optional strip with the ahead
 * and behind counts, then one of three outcomes (up to date, pushed commits, failure), then an
 * optional retry button that hands the executed command to the callback given at construction.
 * Commit rows are painted from m_data by a list callback and are not widgets, so shownTexts
 * repeats the outcome test of rebuild to add them. The two conditions must stay in step.
 */
#include "views/git/GitPushCard.h"

#include "views/git/GitTransferCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Leaves 24 pixels for the row's box after the 3-pixel gaps above and below, and 16 for the text
// after the box's own 4-pixel margins.
constexpr int commitRowHeight = 30;

// The retry: bold white text on the error colour at 90 %, radius 6.
class RetryButton final : public QAbstractButton
{
public:
    RetryButton(ThemeManager &theme, const QString &text)
        : m_theme(&theme)
    {
        setText(text);
        setFont(cardFont(12, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A repaint is enough, since paintEvent resolves the fill from the theme each time.
        // qOverload<> picks the update() without arguments.
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override
    {
        // Text size plus 12 pixels at each side and 6 above and below: a text of 120 by 15 gives
        // 144 by 27. The fixed size policy holds the button to this size.
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()), metrics.height()).grownBy({12, 6, 12, 6});
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // While pressed the fill is fully opaque, which is the button's only pressed feedback.
        QColor fill = CardColor::role(ThemeColorRole::error, isDown() ? 1.0 : 0.9).resolve(*m_theme);
        painter.fillPath(continuousRoundedRect(rect(), 6), fill);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QPointer<ThemeManager> m_theme;
};

// Returns a symbol without a parent; the layout it is added to takes care of that. It follows the
// theme through a connection that ends with the view, and the captured theme is the sender, so it
// exists whenever the handler runs.
SymbolView *themedSymbol(ThemeManager &theme, const QString &symbol, ThemeColorRole role, int side)
{
    auto *view = new SymbolView(symbol, side);
    view->setColor(theme.color(role));
    QObject::connect(&theme, &ThemeManager::appearanceChanged, view,
                     [view, &theme, role] { view->setColor(theme.color(role)); });
    return view;
}

TransferBadge *countBadge(ThemeManager &theme, const QString &text, ThemeColorRole role)
{
    return new TransferBadge(theme, text, cardFont(11, QFont::DemiBold), CardColor::fixed(Qt::white),
                             CardColor::role(role), {10, 4, 10, 4}, 4);
}

} // namespace

GitPushCard::GitPushCard(const GitPushData &data, ThemeManager &theme, Retry retry, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_onRetry(std::move(retry))
    , m_frame(CardFrame::fill(this, theme))
    , m_header(new CardHeader(theme, {}, u"git push"_qs))
    , m_names(new RemoteBranchView(theme, u"->"_qs))
    , m_newBadge(new TransferBadge(theme, u"NEW"_qs, cardFont(9, QFont::Bold), CardColor::fixed(Qt::white),
                                   CardColor::role(ThemeColorRole::purple), {6, 2, 6, 2}, 3))
{
    m_header->addTrailing(m_names);
    m_header->addTrailing(m_newBadge);
    m_frame->setHeader(m_header);
    m_frame->body()->setContentsMargins(12, 12, 12, 12);
    rebuild();
}

void GitPushCard::setRecord(const GitPushData &data)
{
    // Skipping an equal record avoids replacing the retry button and the message under the user's
    // hands.
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

QString GitPushCard::pushedTitle(qsizetype count)
{
    // Only 1 is singular: 1 gives "Pushed 1 commit", 0 and 2 give "commits". rebuild does not ask
    // for 0, as it skips an empty commit list.
    return u"Pushed "_qs + QString::number(count) + (count == 1 ? u" commit"_qs : u" commits"_qs);
}

void GitPushCard::rebuild()
{
    ThemeManager &theme = *m_theme;
    const ThemeColorRole status = m_data.success ? ThemeColorRole::success : ThemeColorRole::error;
    m_header->setSymbol(m_data.success ? u"arrow.up.circle.fill"_qs : u"exclamationmark.triangle.fill"_qs);
    m_header->setSymbolColor(CardColor::role(status));
    m_names->setNames(m_data.remote, m_data.branch);
    // The badge belongs to the lasting header, so it has to be hidden again when a later record is
    // not for a new branch.
    m_newBadge->setVisible(m_data.isNewBranch);

    delete m_content;
    // The old button went with the content. The pointer stays null unless this record gets a retry
    // block below.
    m_retry = nullptr;
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // One positive count is enough for the strip, and each badge tests its own: 3 ahead and 0
    // behind shows only "3 ahead". The executed command is part of the strip, so with both counts
    // at 0 it is not shown.
    if (m_data.ahead > 0 || m_data.behind > 0) {
        auto *strip = new PaintedBox([this](QPainter &painter, const QRectF &rect) {
            if (!m_theme)
                return;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(continuousRoundedRect(rect, 6), CardColor::role(ThemeColorRole::background, 0.15).resolve(*m_theme));
        });
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(10);
        if (m_data.ahead > 0)
            row->addWidget(countBadge(theme, QString::number(m_data.ahead) + u" ahead"_qs, ThemeColorRole::success));
        if (m_data.behind > 0)
            row->addWidget(countBadge(theme, QString::number(m_data.behind) + u" behind"_qs, ThemeColorRole::warning));
        auto *command = new ElidedLabel(m_data.executedCommand, Qt::ElideRight);
        command->setFont(monoCardFont(10));
        // Ignored keeps a long command from widening the card: the label takes the width left
        // beside the badges and elides the rest.
        command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QPalette palette = command->palette();
        palette.setColor(QPalette::WindowText, theme.mutedColor());
        command->setPalette(palette);
        // The palette stores a fixed colour, so it is written again on each appearance change.
        connect(&theme, &ThemeManager::appearanceChanged, command, [command, &theme] {
            QPalette p = command->palette();
            p.setColor(QPalette::WindowText, theme.mutedColor());
            command->setPalette(p);
        });
        row->addWidget(command, 1);
        column->addWidget(strip);
    }

    // Tested before success, so an up-to-date record does not list commits even if it carries
    // some.
    if (m_data.isUpToDate) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(themedSymbol(theme, u"checkmark.circle.fill"_qs, ThemeColorRole::success, 14), 0, Qt::AlignVCenter);
        row->addWidget(new CardLabel(theme, u"Everything up-to-date"_qs, CardColor::role(ThemeColorRole::text), cardFont(13)));
        row->addStretch(1);
        column->addLayout(row);
    } else if (m_data.success) {
        if (!m_data.commits.isEmpty()) {
            auto *list = new QVBoxLayout;
            list->setSpacing(8);
            list->addWidget(new CardLabel(theme, pushedTitle(m_data.commits.size()), CardColor::role(ThemeColorRole::text),
                                          cardFont(12, QFont::DemiBold)));
            auto *rows = new LazyListView(theme);
            rows->setRowHeight(commitRowHeight);
            rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // every row: no scrolling inside
            rows->setRowCount(m_data.commits.size());
            // Reads the commits from the card while painting, so the index is checked against the
            // record held at that moment.
            rows->setPaintRow([this](QPainter &painter, qsizetype index, const QRect &rect, LazyListView::RowState) {
                if (!m_theme || index >= m_data.commits.size())
                    return;
                const GitPushCommit &commit = m_data.commits.at(index);
                painter.setRenderHint(QPainter::Antialiasing);
                const QRect box = rect.adjusted(0, 3, 0, -3);
                painter.fillPath(continuousRoundedRect(box, 4), QColor(255, 255, 255, int(255 * 0.03)));
                const QRect inner = box.adjusted(8, 4, -8, -4);
                const QFont hashFont = monoCardFont(11);
                painter.setFont(hashFont);
                painter.setPen(m_theme->warningColor());
                const int hashWidth = QFontMetrics(hashFont).horizontalAdvance(commit.shortHash);
                painter.drawText(QRect(inner.left(), inner.top(), hashWidth, inner.height()), Qt::AlignVCenter, commit.shortHash);
                const QFont messageFont = cardFont(12);
                painter.setFont(messageFont);
                painter.setPen(m_theme->textColor());
                // The message starts 10 pixels after the hash, whose width is measured per row. In
                // a row 300 wide from 0, inner starts at 8 and is 284 wide; a 50-pixel hash puts
                // the message at 68 with 224 pixels, ending at the same right edge as inner.
                const QRect message(inner.left() + hashWidth + 10, inner.top(), std::max(0, inner.width() - hashWidth - 10),
                                    inner.height());
                painter.drawText(message, Qt::AlignVCenter,
                                 QFontMetrics(messageFont).elidedText(commit.message, Qt::ElideRight, message.width()));
            });
            list->addWidget(rows);
            column->addLayout(list);
        }
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // Aligned to the top so that the symbol stays by the first line when the message wraps.
        row->addWidget(themedSymbol(theme, u"xmark.circle.fill"_qs, ThemeColorRole::error, 14), 0, Qt::AlignTop);
        // The fallback keeps a failure visible when the record has no message.
        auto *message = new CardLabel(theme, m_data.message.isEmpty() ? u"Push failed."_qs : m_data.message,
                                      CardColor::role(ThemeColorRole::error), cardFont(12));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(message, 1);
        column->addLayout(row);
    }

    // The suggestion counts only for a failed push; with success set it is ignored.
    if (m_data.suggestedForceWithLease && !m_data.success) {
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(new CardLabel(theme, u"Need to overwrite remote history?"_qs, CardColor::role(ThemeColorRole::error),
                                       cardFont(11, QFont::DemiBold)));
        auto *retry = new RetryButton(theme, u"Retry with --force-with-lease"_qs);
        // The callback may be empty, in which case a click does nothing. It receives the command
        // that was executed, without the force option added here.
        connect(retry, &QAbstractButton::clicked, this, [this] {
            if (m_onRetry)
                m_onRetry(m_data.executedCommand);
        });
        m_retry = retry;
        block->addWidget(retry, 0, Qt::AlignLeft);
        column->addLayout(block);
    }
    m_frame->body()->addWidget(m_content);
}

QStringList GitPushCard::shownTexts() const
{
    QStringList texts = shownCardTexts(*m_content);
    // Matches the branch of rebuild that lists commits. The rows come after all widget texts, each
    // as hash, space and the whole message, even where the painted message is elided.
    if (m_data.success && !m_data.isUpToDate) {
        for (const auto &commit : m_data.commits)
            texts << commit.shortHash + u' ' + commit.message;
    }
    return texts;
}

} // namespace Pemrox
