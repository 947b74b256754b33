/*
 * Shows a pull record as a card whose frame and header last, while everything below the header is
 * deleted and built again when a different record arrives. setRecord stores the record before it
 * calls rebuild, because rebuild takes its input from m_data alone. File rows are not widgets: the
 * list calls back into the card, which paints them from m_data, so shownTexts has to add them
 * itself. Row colours are looked up while painting, whereas the symbols inside the content are
 * recoloured on appearanceChanged.
 */
#include "views/git/GitPullCard.h"

#include "appearance/IconMap.h"
#include "views/git/GitTransferCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

constexpr int fileRowHeight = 22;

// Puts the sign in front without looking at the number, so 3 with '-' gives "-3" and 0 with '+'
// gives "+0". The summary box shows such zeros; file rows call this for positive counts only.
QString signedCount(QChar sign, qint64 count)
{
    return sign + QString::number(count);
}

} // namespace

PullChangeLook pullChangeLook(const QString &changeType)
{
    // Lowercased once so that "Added" and "ADDED" match the same branch.
    const QString kind = changeType.toLower();
    if (kind == u"created" || kind == u"added")
        return {u"plus.circle.fill"_qs, ThemeColorRole::success};
    if (kind == u"deleted")
        return {u"minus.circle.fill"_qs, ThemeColorRole::error};
    if (kind == u"modified")
        return {u"pencil.circle.fill"_qs, ThemeColorRole::warning};
    if (kind == u"renamed")
        return {u"arrow.right.circle.fill"_qs, ThemeColorRole::info};
    // Any other kind, the empty string included, still gets a symbol, so its row keeps the same
    // left edge as the others.
    return {u"circle.fill"_qs, ThemeColorRole::muted};
}

GitPullCard::GitPullCard(const GitPullData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme))
    , m_header(new CardHeader(theme, {}, u"git pull"_qs))
    , m_names(new RemoteBranchView(theme, u"/"_qs))
{
    m_header->addTrailing(m_names);
    m_frame->setHeader(m_header);
    m_frame->body()->setContentsMargins(12, 12, 12, 12);
    rebuild();
}

void GitPullCard::setRecord(const GitPullData &data)
{
    // An equal record keeps the present widgets, and with them a text selection the user may have
    // made in the message.
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

void GitPullCard::rebuild()
{
    // The theme manager must still be alive here. The paint callback and the colour handlers run
    // later and test m_theme first.
    ThemeManager &theme = *m_theme;
    // A failed pull is coloured as a warning, not as an error as in the push card.
    const ThemeColorRole status = m_data.success ? ThemeColorRole::success : ThemeColorRole::warning;
    m_header->setSymbol(m_data.success ? u"arrow.down.circle.fill"_qs : u"exclamationmark.triangle.fill"_qs);
    m_header->setSymbolColor(CardColor::role(status));
    m_names->setNames(m_data.remote, m_data.branch);

    // Null on the first call, which delete accepts. Deleting the widget also deletes its children
    // and ends the connections that have one of them as context, so nothing from the previous
    // record remains.
    delete m_content;
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (!m_data.message.isEmpty()) {
        auto *message = new CardLabel(theme, m_data.message, CardColor::role(ThemeColorRole::text), cardFont(12));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(message);
    }

    if (!m_data.updatedFiles.isEmpty()) {
        auto *files = new QVBoxLayout;
        files->setSpacing(6);
        files->addWidget(new CardLabel(theme, u"Updated Files"_qs, CardColor::role(ThemeColorRole::muted),
                                       cardFont(11, QFont::DemiBold)));
        auto *list = new LazyListView(theme);
        list->setRowHeight(fileRowHeight);
        list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // every row: no scrolling inside
        list->setRowCount(m_data.updatedFiles.size());
        // The callback holds the card, not a copy of the files, and reads m_data when it paints.
        // The bound check covers a row index that no longer fits the current record.
        list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState) {
            if (!m_theme || row >= m_data.updatedFiles.size())
                return;
            const GitPullFile &file = m_data.updatedFiles.at(row);
            const PullChangeLook look = pullChangeLook(file.changeType);
            const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
            // Centres the 11-pixel symbol: in a 22-pixel row starting at 0, center().y() is 10, so
            // the symbol covers 5 to 15.
            const QRect symbol(rect.left() + 2, rect.center().y() - 5, 11, 11);
            painter.drawPixmap(symbol, IconMap::pixmap(look.symbol, m_theme->color(look.role), symbol.size(), dpr));
            int right = rect.right();
            const QFont countFont = monoCardFont(11);
            const QFontMetrics countMetrics(countFont);
            painter.setFont(countFont);
            // Places counts from right to left, moving the right edge after each one. With the
            // edge at 299, a 14-pixel "-3" starts at 285 and moves it to 281; a 21-pixel "+12"
            // then starts at 260 and moves it to 256.
            const auto drawCount = [&](const QString &text, ThemeColorRole role) {
                const int width = countMetrics.horizontalAdvance(text);
                painter.setPen(m_theme->color(role));
                painter.drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter, text);
                right -= width + 4;
            };
            // Deletions go first because drawing runs leftwards; on screen the additions stand
            // before them. A zero count takes no room.
            if (file.deletions > 0)
                drawCount(signedCount(u'-', file.deletions), ThemeColorRole::error);
            if (file.additions > 0)
                drawCount(signedCount(u'+', file.additions), ThemeColorRole::success);
            const QFont pathFont = monoCardFont(12);
            painter.setFont(pathFont);
            painter.setPen(m_theme->textColor());
            // The path gets what the counts left over: with a row starting at 0 and the edge at
            // 256, it starts at 24 and is 224 wide. The lower limit of 0 keeps a very narrow row
            // from producing a negative width.
            const QRect path(rect.left() + 16 + 8, rect.top(), std::max(0, right - 8 - (rect.left() + 24)), rect.height());
            painter.drawText(path, Qt::AlignVCenter, QFontMetrics(pathFont).elidedText(file.path, Qt::ElideRight, path.width()));
        });
        files->addWidget(list);
        column->addLayout(files);
    }

    if (m_data.summary) {
        const GitPullSummary &summary = *m_data.summary;
        auto *box = new PaintedBox([](QPainter &painter, const QRectF &rect) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(continuousRoundedRect(rect, 6), QColor(255, 255, 255, int(255 * 0.03)));
        });
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(16);
        if (summary.fastForward) {
            row->addWidget(new TransferBadge(theme, u"Fast-forward"_qs, cardFont(10, QFont::Medium),
                                             CardColor::role(ThemeColorRole::info), CardColor::role(ThemeColorRole::info, 0.15),
                                             {6, 2, 6, 2}, 4),
                           0, Qt::AlignVCenter);
        }
        // Keeps the counts at the right edge whether or not the badge stands before them.
        row->addStretch(1);
        auto *counts = new QHBoxLayout;
        counts->setSpacing(12);
        auto *doc = new SymbolView(u"doc"_qs, 11);
        doc->setColor(theme.mutedColor());
        // The symbol holds a plain colour, so it must be set again when the appearance changes.
        // With doc as context, the connection ends when rebuild deletes it.
        connect(&theme, &ThemeManager::appearanceChanged, doc, [doc, this] {
            if (m_theme)
                doc->setColor(m_theme->mutedColor());
        });
        auto *filesLabel = new QHBoxLayout;
        filesLabel->setSpacing(4);
        filesLabel->addWidget(doc, 0, Qt::AlignVCenter);
        filesLabel->addWidget(new CardLabel(theme, QString::number(summary.filesChanged) + u" files"_qs,
                                            CardColor::role(ThemeColorRole::muted), cardFont(11)));
        counts->addLayout(filesLabel);
        counts->addWidget(new CardLabel(theme, signedCount(u'+', summary.insertions), CardColor::role(ThemeColorRole::success),
                                        monoCardFont(11, QFont::Bold)));
        counts->addWidget(new CardLabel(theme, signedCount(u'-', summary.deletions), CardColor::role(ThemeColorRole::error),
                                        monoCardFont(11, QFont::Bold)));
        row->addLayout(counts);
        column->addWidget(box);
    }

    // A failed pull without files does not get this line.
    if (m_data.updatedFiles.isEmpty() && m_data.success) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *check = new SymbolView(u"checkmark.circle.fill"_qs, 14);
        check->setColor(theme.successColor());
        connect(&theme, &ThemeManager::appearanceChanged, check, [check, this] {
            if (m_theme)
                check->setColor(m_theme->successColor());
        });
        row->addWidget(check, 0, Qt::AlignVCenter);
        row->addWidget(new CardLabel(theme, u"Already up to date"_qs, CardColor::role(ThemeColorRole::text), cardFont(13)));
        row->addStretch(1);
        column->addLayout(row);
    }
    m_frame->body()->addWidget(m_content);
}

QStringList GitPullCard::shownTexts() const
{
    // File rows are appended after the texts of the widgets, the summary's among them. They carry
    // the full path even where the painted one is shortened, for example "src/a.cpp +3 -1", and
    // leave out zero counts.
    QStringList texts = shownCardTexts(*m_content);
    for (const auto &file : m_data.updatedFiles) {
        QString row = file.path;
        if (file.additions > 0)
            row += u" +"_qs + QString::number(file.additions);
        if (file.deletions > 0)
            row += u" -"_qs + QString::number(file.deletions);
        texts << row;
    }
    return texts;
}

} // namespace Pemrox
