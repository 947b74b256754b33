#include "views/packages/NodeVersionManagerUI.h"

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

namespace {

const QString installTitle = u"Install"_qs;
const QString defaultTitle = u"Default"_qs;
const QString uninstallTitle = u"Uninstall"_qs;
const QString activeTitle = u"Active"_qs;

// A symbol in a card colour, following theme changes.
SymbolView *themedSymbol(ThemeManager &theme, const QString &name, int side, CardColor color)
{
    auto *symbol = new SymbolView(name, side);
    const auto apply = [symbol, guard = QPointer<ThemeManager>(&theme), color] {
        if (guard)
            symbol->setColor(color.resolve(*guard));
    };
    apply();
    QObject::connect(&theme, &ThemeManager::appearanceChanged, symbol, apply);
    return symbol;
}

// A box on a continuous rounded rectangle of one card colour.
PaintedBox *tintedBox(ThemeManager &theme, CardColor color, qreal radius)
{
    QPointer<ThemeManager> guard(&theme);
    auto *box = new PaintedBox([guard, color, radius](QPainter &p, const QRectF &r) {
        if (!guard || color.opacity() == 0)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, radius), color.resolve(*guard));
    });
    QObject::connect(&theme, &ThemeManager::appearanceChanged, box, qOverload<>(&QWidget::update));
    return box;
}

// "LTS: …" and "DEFAULT": 10-point bold on the colour at 20 %, radius 4.
QWidget *badge(ThemeManager &theme, const QString &text, ThemeColorRole role)
{
    PaintedBox *box = tintedBox(theme, CardColor::role(role, 0.2), 4);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->addWidget(new CardLabel(theme, text, CardColor::role(role), cardFont(10, QFont::Bold)));
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// A row button: symbol and 11-point semibold title in its colour, on the
// colour at 15 % with a 1-point outline at 30 %.
class ActionButton final : public CardButton
{
public:
    ActionButton(ThemeManager &theme, const QString &symbol, const QString &title, ThemeColorRole role)
        : CardButton(theme, symbol, title)
        , m_outline(CardColor::role(role, 0.3))
    {
        setFont(cardFont(11, QFont::DemiBold));
        setForeground(CardColor::role(role));
        setBackground(CardColor::role(role, 0.15));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        CardButton::paintEvent(event);
        if (!theme())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintContinuousBox(painter, rect(), 4, Qt::transparent, m_outline.resolve(*theme()));
    }

private:
    CardColor m_outline;
};

struct Action
{
    const QString &title;
    const char16_t *symbol;
    ThemeColorRole role;
    const char16_t *prefix;
};

const Action rowButtons[] = {
    {defaultTitle, u"star", ThemeColorRole::accent, u"nvm alias default "},
    {uninstallTitle, u"trash", ThemeColorRole::error, u"nvm uninstall "},
    {installTitle, u"square.and.arrow.down", ThemeColorRole::success, u"nvm install "},
};

} // namespace

QString NodeVersionManagerUI::shellWord(const QString &version)
{
    const bool plain = !version.isEmpty() && std::all_of(version.cbegin(), version.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'-' || c == u'_';
    });
    if (plain)
        return version;
    QString quoted = version;
    quoted.replace(u'\'', u"'\\''"_qs);
    return u'\'' + quoted + u'\'';
}

QStringList NodeVersionManagerUI::rowActions(const NodeVersion &version)
{
    if (!version.isInstalled)
        return {installTitle};
    QStringList titles;
    if (!version.isDefault)
        titles << defaultTitle;
    titles << (version.isCurrent ? activeTitle : uninstallTitle);
    return titles;
}

bool NodeVersionManagerUI::showsWarning(const NodeVersionData &data)
{
    return data.managerName == u"none"_qs || data.versions.isEmpty();
}

QString NodeVersionManagerUI::warningTitle(const NodeVersionData &data)
{
    if (data.managerName == u"none"_qs)
        return u"No Node Version Manager found"_qs;
    return u"No versions found for "_qs + data.managerName.value_or(u"manager"_qs);
}

NodeVersionManagerUI::NodeVersionManagerUI(const NodeVersionData &data, ThemeManager &theme, Dispatch dispatch,
                                           QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_dispatch(std::move(dispatch))
    , m_header(new CardHeader(theme, u"bolt.fill"_qs, u"node versions"_qs))
    , m_current(new QWidget)
{
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *current = new QHBoxLayout(m_current);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(4);
    current->addWidget(themedSymbol(theme, u"smallcircle.filled.circle"_qs, 11, CardColor::role(ThemeColorRole::success)));
    current->addWidget(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::success), cardFont(11)));
    m_header->addTrailing(m_current);
    frame->setHeader(m_header);

    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(8, 8, 8, 8);
    m_body->setSpacing(1);
    frame->body()->addWidget(body);
    build();
}

void NodeVersionManagerUI::setRecord(const NodeVersionData &data)
{
    m_data = data;
    build();
}

QString NodeVersionManagerUI::headerVersion() const
{
    if (!m_current->isVisibleTo(m_header))
        return {};
    return m_current->findChild<CardLabel *>()->text();
}

QStringList NodeVersionManagerUI::rowVersions() const
{
    QStringList versions;
    for (const Row &row : m_rows)
        versions << row.version;
    return versions;
}

QStringList NodeVersionManagerUI::shownActions(const QString &version) const
{
    for (const Row &row : m_rows)
        if (row.version == version)
            return row.actions;
    return {};
}

QStringList NodeVersionManagerUI::shownBadges(const QString &version) const
{
    for (const Row &row : m_rows)
        if (row.version == version)
            return row.badges;
    return {};
}

QAbstractButton *NodeVersionManagerUI::button(const QString &version, const QString &title) const
{
    for (const Row &row : m_rows)
        if (row.version == version)
            return row.buttons.value(title);
    return nullptr;
}

void NodeVersionManagerUI::build()
{
    m_current->setVisible(m_data.currentVersion.has_value());
    m_current->findChild<CardLabel *>()->setText(m_data.currentVersion.value_or(QString()));

    // The record is written once; a new one rebuilds the body whole.
    delete m_content;
    m_content = new QWidget;
    m_rows.clear();
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_warning = showsWarning(m_data);
    if (m_warning) {
        column->addWidget(makeWarning());
        if (m_data.currentVersion && !m_data.currentVersion->isEmpty())
            column->addWidget(makeRow({*m_data.currentVersion, true, false, true, u"System"_qs}));
    } else {
        for (const NodeVersion &version : m_data.versions)
            column->addWidget(makeRow(version));
    }
    m_body->addWidget(m_content);
}

QWidget *NodeVersionManagerUI::makeWarning()
{
    ThemeManager &theme = *m_theme;
    auto *outer = new QWidget;
    auto *padding = new QVBoxLayout(outer);
    padding->setContentsMargins(8, 8, 8, 8);
    PaintedBox *box = tintedBox(theme, CardColor::role(ThemeColorRole::warning, 0.1), 6);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(themedSymbol(theme, u"exclamationmark.triangle.fill"_qs, 16, CardColor::role(ThemeColorRole::warning)),
                   0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new CardLabel(theme, warningTitle(m_data), CardColor::role(ThemeColorRole::text),
                                   cardFont(13, QFont::DemiBold)));
    auto *hint = new CardLabel(theme, u"Please install nvm, fnm, or n to enable full version management."_qs,
                               CardColor::role(ThemeColorRole::muted), cardFont(11));
    hint->setWordWrap(true);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    padding->addWidget(box);
    return outer;
}

QWidget *NodeVersionManagerUI::makeRow(const NodeVersion &version)
{
    ThemeManager &theme = *m_theme;
    Row row{version.version, rowActions(version), {}, {}};
    PaintedBox *box = tintedBox(theme, version.isCurrent ? CardColor::role(ThemeColorRole::accent, 0.05)
                                                         : CardColor::clear(), 6);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(12);

    QPointer<ThemeManager> guard(&theme);
    auto *dot = new PaintedBox([guard, current = version.isCurrent](QPainter &p, const QRectF &r) {
        if (!guard || !current)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(guard->color(ThemeColorRole::success));
        p.drawEllipse(r);
    });
    dot->setFixedSize(6, 6);
    QObject::connect(&theme, &ThemeManager::appearanceChanged, dot, qOverload<>(&QWidget::update));
    line->addWidget(dot, 0, Qt::AlignVCenter);

    auto *texts = new QHBoxLayout;
    texts->setSpacing(6);
    auto *name = new CardLabel(theme, version.version,
                               CardColor::role(ThemeColorRole::text, version.isCurrent ? 1.0 : 0.8),
                               monoCardFont(13, QFont::Medium));
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name, 0, Qt::AlignVCenter);
    if (version.ltsName) {
        row.badges << u"LTS: "_qs + *version.ltsName;
        texts->addWidget(badge(theme, row.badges.last(), ThemeColorRole::info), 0, Qt::AlignVCenter);
    }
    if (version.isDefault) {
        row.badges << u"DEFAULT"_qs;
        texts->addWidget(badge(theme, row.badges.last(), ThemeColorRole::success), 0, Qt::AlignVCenter);
    }
    line->addLayout(texts);
    line->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (const QString &title : row.actions) {
        if (title == activeTitle) {
            auto *active = new CardLabel(theme, activeTitle, CardColor::role(ThemeColorRole::success),
                                         cardFont(10, QFont::Bold));
            active->setContentsMargins(8, 4, 8, 4);
            buttons->addWidget(active, 0, Qt::AlignVCenter);
            continue;
        }
        const Action &action = *std::find_if(std::begin(rowButtons), std::end(rowButtons),
                                             [&](const Action &a) { return a.title == title; });
        auto *button = new ActionButton(theme, QString::fromUtf16(action.symbol), title, action.role);
        const QString command = commandLine(QString::fromUtf16(action.prefix), version.version);
        connect(button, &QAbstractButton::clicked, this, [this, command] {
            if (m_dispatch)
                m_dispatch(command);
        });
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        row.buttons.insert(title, button);
    }
    line->addLayout(buttons);
    m_rows.push_back(row);
    return box;
}

} // namespace Pemrox
