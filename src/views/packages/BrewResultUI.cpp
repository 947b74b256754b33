/*
 * Draws the outcome of a finished brew command as a card: a fixed frame with header, count badge
 * and summary line, and below it a stack of optional parts. The constructor makes the fixed
 * widgets once; build then refreshes them from m_data and recreates the whole stack, as it does
 * again on each setRecord. While building, it also notes each part's title and plain text, which
 * shownParts and partText report.
 */
#include "views/packages/BrewResultUI.h"

#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/kit/ThemedSymbol.h"
#include "views/packages/BrewViewParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

namespace {


// The strings are null-terminated UTF-16 literals, which live as long as the program, so plain
// pointers suffice; they become QStrings where they are used.
struct Section
{
    const char16_t *title;
    const char16_t *symbol;
    ThemeColorRole role;
};

} // namespace

// Accepts the command with or without its prefix: "brew upgrade" and "upgrade" both give "brew
// upgrade", because the prefix is removed before it is added back.
QString BrewResultUI::title(const QString &command)
{
    QString rest = command;
    rest.remove(u"brew "_qs);
    return u"brew "_qs + rest;
}

// Deleted formulae don't count: 2 new, 3 updated and 4 deleted give 5, and a record with deletions
// alone gives no count, which hides the badge instead of showing 0.
std::optional<qsizetype> BrewResultUI::headerCount(const BrewResultData &data)
{
    if (data.newFormulae.isEmpty() && data.updatedFormulae.isEmpty())
        return std::nullopt;
    return data.newFormulae.size() + data.updatedFormulae.size();
}

BrewResultUI::BrewResultUI(const BrewResultData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme))
    , m_header(new CardHeader(theme, u"mug.fill"_qs, {}))
    , m_countBadge(new QWidget)
    , m_count(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::success), cardFont(11)))
    , m_summarySymbol(new SymbolView({}, 14))
    , m_message(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::text), cardFont(12)))
{
    auto *badge = flatLayout<QHBoxLayout>(m_countBadge, 4);
    badge->addWidget(themedSymbol(theme, u"plus.circle"_qs, 11, CardColor::role(ThemeColorRole::success)));
    badge->addWidget(m_count);
    m_header->addTrailing(m_countBadge);
    m_frame->setHeader(m_header);

    auto *body = new QWidget;
    m_bodyColumn = new QVBoxLayout(body);
    m_bodyColumn->setContentsMargins(12, 12, 12, 12);
    m_bodyColumn->setSpacing(12);
    auto *summary = new QHBoxLayout;
    summary->setSpacing(10);
    summary->addWidget(m_summarySymbol, 0, Qt::AlignVCenter);
    m_message->setWordWrap(true);
    summary->addWidget(m_message, 1);
    m_bodyColumn->addLayout(summary);
    m_frame->body()->addWidget(body);
    // The summary symbol is handed a resolved colour, not a role, so it has to be coloured again
    // when the appearance changes. The handler reads m_data when it runs and therefore follows the
    // latest record.
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        if (m_theme)
            m_summarySymbol->setColor(m_theme->color(m_data.success ? ThemeColorRole::success : ThemeColorRole::warning));
    });
    build();
}

void BrewResultUI::setRecord(const BrewResultData &data)
{
    m_data = data;
    build();
}

QStringList BrewResultUI::shownParts() const
{
    return m_shown;
}

// A title whose part isn't shown gives an empty string.
QString BrewResultUI::partText(const QString &title) const
{
    return m_partTexts.value(title);
}

void BrewResultUI::build()
{
    ThemeManager &theme = *m_theme;
    m_header->setTitle(title(m_data.command));
    const auto count = headerCount(m_data);
    m_countBadge->setVisible(count.has_value());
    m_count->setText(count ? QString::number(*count) : QString());
    m_summarySymbol->setSymbol(m_data.success ? u"checkmark.circle.fill"_qs : u"exclamationmark.triangle.fill"_qs);
    m_summarySymbol->setColor(theme.color(m_data.success ? ThemeColorRole::success : ThemeColorRole::warning));
    m_message->setText(m_data.message);

    // The record is written once; the parts are rebuilt whole when it changes.
    delete m_parts;
    // Deleting the old container took its child widgets with it, and m_shown and m_partTexts
    // described those, so both are cleared before the new parts register themselves.
    m_parts = new QWidget;
    m_shown.clear();
    m_partTexts.clear();
    auto *parts = flatLayout<QVBoxLayout>(m_parts, 12);

    // Caveats are tested for presence, not content, unlike the lists and the freed space below,
    // which are skipped when empty.
    if (m_data.caveats) {
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        auto *label = new QHBoxLayout;
        label->setSpacing(4);
        label->addWidget(themedSymbol(theme, u"info.circle"_qs, 11, CardColor::role(ThemeColorRole::warning)));
        label->addWidget(new CardLabel(theme, u"Caveats"_qs, CardColor::role(ThemeColorRole::warning),
                                       cardFont(11, QFont::DemiBold)));
        label->addStretch(1);
        block->addLayout(label);
        PaintedBox *box = tintedBox(theme, CardColor::role(ThemeColorRole::warning, 0.1), 6);
        auto *inside = new QVBoxLayout(box);
        inside->setContentsMargins(8, 8, 8, 8);
        auto *text = new CardLabel(theme, *m_data.caveats, CardColor::role(ThemeColorRole::text, 0.9), monoCardFont(11));
        text->setWordWrap(true);
        // Lets the user select the caveats with the mouse, for example to copy a command out of
        // them.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inside->addWidget(text);
        block->addWidget(box);
        parts->addLayout(block);
        m_shown << u"Caveats"_qs;
        m_partTexts.insert(u"Caveats"_qs, *m_data.caveats);
    }

    auto *lists = new QVBoxLayout;
    lists->setSpacing(8);
    // Returns a row without a parent; the caller's addLayout takes ownership. The count goes in
    // brackets at the right edge, pushed there by the stretch.
    const auto heading = [&](const Section &section, qsizetype n) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(themedSymbol(theme, QString::fromUtf16(section.symbol), 12, CardColor::role(section.role)));
        row->addWidget(new CardLabel(theme, QString::fromUtf16(section.title), CardColor::role(ThemeColorRole::text),
                                     cardFont(12, QFont::DemiBold)));
        row->addStretch(1);
        row->addWidget(new CardLabel(theme, u"(%1)"_qs.arg(n), CardColor::role(ThemeColorRole::muted), cardFont(11)));
        return row;
    };
    const Section formulaSections[] = {
        {u"New Formulae", u"plus.circle.fill", ThemeColorRole::success},
        {u"Updated Formulae", u"arrow.up.circle.fill", ThemeColorRole::accent},
        {u"Deleted Formulae", u"minus.circle.fill", ThemeColorRole::error},
    };
    // Runs parallel to formulaSections: index i must mean the same section in both arrays. A new
    // section needs an entry in each, at the same place, and a higher loop bound.
    const QStringList *formulaLists[] = {&m_data.newFormulae, &m_data.updatedFormulae, &m_data.deletedFormulae};
    for (int i = 0; i < 3; ++i) {
        const QStringList &names = *formulaLists[i];
        // An empty list adds neither a heading with (0) nor an entry in m_shown.
        if (names.isEmpty())
            continue;
        auto *section = new QVBoxLayout;
        section->setSpacing(4);
        section->addLayout(heading(formulaSections[i], names.size()));
        // The same joined text feeds the label and m_partTexts, so partText matches what is on
        // screen: git and wget give "git, wget".
        const QString joined = names.join(u", "_qs);
        auto *text = new CardLabel(theme, joined, CardColor::role(ThemeColorRole::text, 0.8), monoCardFont(11));
        text->setWordWrap(true);
        text->setContentsMargins(20, 0, 0, 0);
        section->addWidget(text);
        lists->addLayout(section);
        const QString title = QString::fromUtf16(formulaSections[i].title);
        m_shown << title;
        m_partTexts.insert(title, joined);
    }
    // Upgrades stand apart from the loop above because each package takes a row of its own, with
    // the name on the left and the version change on the right.
    if (!m_data.upgradedPackages.isEmpty()) {
        const Section upgraded{u"Upgraded Packages", u"arrow.up.square.fill", ThemeColorRole::accent};
        auto *section = new QVBoxLayout;
        section->setSpacing(6);
        section->addLayout(heading(upgraded, m_data.upgradedPackages.size()));
        auto *rows = new QVBoxLayout;
        rows->setSpacing(4);
        rows->setContentsMargins(20, 0, 0, 0);
        QStringList lines;
        for (const BrewPackage &package : std::as_const(m_data.upgradedPackages)) {
            auto *row = new QHBoxLayout;
            auto *name = new CardLabel(theme, package.name, CardColor::fixed(Qt::white), monoCardFont(12, QFont::Medium));
            name->setWordWrap(true);
            row->addWidget(name, 1);
            const QString versions = package.oldVersion + u" → "_qs + package.newVersion;
            row->addWidget(new CardLabel(theme, versions, CardColor::role(ThemeColorRole::muted), monoCardFont(11)), 0,
                           Qt::AlignRight | Qt::AlignVCenter);
            rows->addLayout(row);
            // The plain text puts one package on each line: git going from 2.1 to 2.2 is recorded
            // as "git 2.1 → 2.2".
            lines << package.name + u' ' + versions;
        }
        section->addLayout(rows);
        lists->addLayout(section);
        m_shown << QString::fromUtf16(upgraded.title);
        m_partTexts.insert(QString::fromUtf16(upgraded.title), lines.join(u'\n'));
    }
    parts->addLayout(lists);

    if (!m_data.cleanedSpace.isEmpty()) {
        PaintedBox *box = tintedBox(theme, CardColor::role(ThemeColorRole::success, 0.1), 6);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        row->addWidget(themedSymbol(theme, u"trash.fill"_qs, 12, CardColor::role(ThemeColorRole::success)));
        // The size is inserted as the record words it, with no parsing or rounding: "1.2GB"
        // becomes "Freed 1.2GB of disk space".
        const QString freed = u"Freed "_qs + m_data.cleanedSpace + u" of disk space"_qs;
        row->addWidget(new CardLabel(theme, freed, CardColor::role(ThemeColorRole::success), cardFont(12, QFont::Medium)));
        row->addStretch(1);
        parts->addWidget(box);
        m_shown << u"Freed"_qs;
        m_partTexts.insert(u"Freed"_qs, freed);
    }
    m_parts->setVisible(!m_shown.isEmpty());
    // The old container left the column when it was deleted, so appending puts the new one
    // directly below the summary line. The column also makes it a child of the card's body, which
    // owns it until the next build.
    m_bodyColumn->addWidget(m_parts);
}

} // namespace Pemrox
