#include "views/packages/DependencyDriftView.h"

#include "views/ai/AIBannerViews.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"
#include "views/packages/PackageCardParts.h"
#include "views/transcript/ElidedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

// A rounded panel of the card: fill and optional outline in card colours.
QWidget *roundedPanel(ThemeManager &theme, CardColor fill, std::optional<CardColor> outline, QLayout *content)
{
    auto *box = new PaintedBox([&theme, fill, outline](QPainter &painter, const QRectF &rect) {
        paintRoundedBox(painter, rect, 8, fill.resolve(theme),
                        outline ? outline->resolve(theme) : QColor(Qt::transparent));
    });
    box->setLayout(content);
    return box;
}

SymbolView *symbol(ThemeManager &theme, const QString &name, int side, CardColor color)
{
    auto *view = new SymbolView(name, side);
    view->setColor(color.resolve(theme));
    return view;
}

int percentOf(double fraction)
{
    const double percent = fraction * 100;
    return std::isfinite(percent) ? int(std::clamp(percent, -1e6, 1e6)) : 0;
}

} // namespace

DependencyDriftView::Panel DependencyDriftView::panelOf(const DependencyDriftData &data)
{
    if (data.updateState)
        return Panel::update;
    if (!(data.progress >= 1))
        return Panel::scanning;
    return data.items.isEmpty() ? Panel::clean : Panel::sections;
}

QList<std::pair<QString, QList<DependencyDriftItem>>>
DependencyDriftView::groupItemsByUpdateType(const QList<DependencyDriftItem> &items)
{
    QMap<QString, QList<DependencyDriftItem>> groups; // QString compares by code unit
    for (const DependencyDriftItem &item : items)
        groups[item.updateType].push_back(item);
    QList<std::pair<QString, QList<DependencyDriftItem>>> out;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        out.push_back({it.key(), it.value()});
    return out;
}

QString DependencyDriftView::sectionTitle(const QString &kind)
{
    QString out = kind.toLower();
    bool start = true;
    for (QChar &c : out) {
        if (c.isSpace())
            start = true;
        else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

ThemeColorRole DependencyDriftView::statusColor(DependencyUpdateStatus status)
{
    switch (status) {
    case DependencyUpdateStatus::pending:
        return ThemeColorRole::muted;
    case DependencyUpdateStatus::running:
        return ThemeColorRole::accent;
    case DependencyUpdateStatus::success:
        return ThemeColorRole::success;
    case DependencyUpdateStatus::failed:
        return ThemeColorRole::error;
    }
    return ThemeColorRole::muted;
}

DependencyDriftView::DependencyDriftView(const DependencyDriftData &data, ThemeManager &theme,
                                         QuickUpdate onQuickUpdate, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_onQuickUpdate(std::move(onQuickUpdate))
    , m_frame(CardFrame::fill(this, theme))
    , m_summary(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::warning), cardFont(11)))
{
    auto *header = new CardHeader(theme, u"chart.line.uptrend.xyaxis"_qs, u"dependency drift"_qs);
    header->addTrailing(m_summary);
    m_frame->setHeader(header);
    rebuild();
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] { rebuild(); });
}

void DependencyDriftView::setRecord(const DependencyDriftData &data)
{
    m_data = data;
    rebuild();
}

void DependencyDriftView::toggleSection(const QString &kind)
{
    if (!m_expanded.remove(kind))
        m_expanded.insert(kind);
    const bool open = m_expanded.contains(kind);
    if (auto *button = static_cast<CardButton *>(m_sectionButtons.value(kind)))
        button->setSymbol(open ? u"chevron.down"_qs : u"chevron.right"_qs);
    if (SectionReveal *body = m_sectionBodies.value(kind))
        body->setOpen(open);
}

QStringList DependencyDriftView::shownTexts() const
{
    QStringList texts;
    if (m_body) {
        for (const QLabel *label : m_body->findChildren<QLabel *>())
            if (label->isVisibleTo(m_body) && !label->text().isEmpty())
                texts << label->text();
    }
    return texts;
}

void DependencyDriftView::rebuild()
{
    if (!m_theme)
        return;
    ThemeManager &theme = *m_theme;
    const auto mono = [](qreal size, QFont::Weight w = QFont::Normal) { return monoCardFont(size, w); };
    const auto label = [&](const QString &text, ThemeColorRole role, const QFont &font, qreal opacity = 1) {
        return new CardLabel(theme, text, CardColor::role(role, opacity), font);
    };

    if (!m_data.items.isEmpty()) {
        m_summary->setText(u"↑ "_qs + QString::number(m_data.items.size()));
        m_summary->setColor(CardColor::role(ThemeColorRole::warning));
    } else if (m_data.progress >= 1) {
        m_summary->setText(u"✓ clean"_qs);
        m_summary->setColor(CardColor::role(ThemeColorRole::success));
    } else {
        m_summary->clear();
    }
    m_summary->setVisible(!m_summary->text().isEmpty());

    delete m_body;
    m_sectionButtons.clear();
    m_sectionBodies.clear();
    m_quickUpdate = nullptr;
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto *project = new QHBoxLayout;
    project->setSpacing(8);
    auto *badge = label(m_data.packageManager.toUpper(), ThemeColorRole::accent, mono(11, QFont::Bold));
    badge->setContentsMargins(6, 2, 6, 2);
    badge->setStyleSheet(u"background: transparent;"_qs);
    project->addWidget(badge);
    auto *path = new ElidedLabel(m_data.projectPath, Qt::ElideMiddle);
    path->setFont(mono(12));
    followCardColor(path, theme, CardColor::role(ThemeColorRole::muted));
    project->addWidget(path, 1);
    project->addWidget(label(m_data.command, ThemeColorRole::muted, mono(10), 0.6));
    column->addLayout(project);

    switch (panelOf(m_data)) {
    case Panel::scanning: {
        auto *inner = new QVBoxLayout;
        inner->setContentsMargins(10, 10, 10, 10);
        inner->setSpacing(10);
        auto *row = new QHBoxLayout;
        row->addWidget(label(m_data.status, ThemeColorRole::text, mono(11)), 1);
        row->addWidget(label(QString::number(percentOf(m_data.progress)) + u'%', ThemeColorRole::accent, mono(11)));
        inner->addLayout(row);
        auto *bar = new PackageProgressBar(theme, 4, CardColor::role(ThemeColorRole::muted, 0.2),
                                           CardColor::role(ThemeColorRole::accent));
        bar->setFraction(m_data.progress, false);
        inner->addWidget(bar);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::accent, 0.05), std::nullopt, inner));
        break;
    }
    case Panel::clean: {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(symbol(theme, u"checkmark.circle.fill"_qs, 16, CardColor::role(ThemeColorRole::success)));
        row->addWidget(label(u"All dependencies are up-to-date"_qs, ThemeColorRole::text, cardFont(14, QFont::Medium)), 1);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::success, 0.1), std::nullopt, row));
        break;
    }
    case Panel::sections:
        for (const auto &[kind, items] : groupItemsByUpdateType(m_data.items)) {
            auto *section = new QVBoxLayout;
            section->setContentsMargins(10, 10, 10, 10);
            section->setSpacing(0); // the rows' gap is their reveal's
            const bool open = m_expanded.contains(kind);
            auto *toggle = new CardButton(theme, open ? u"chevron.down"_qs : u"chevron.right"_qs,
                                          sectionTitle(kind) + u" ("_qs + QString::number(items.size()) + u')');
            toggle->setBackground(CardColor::clear());
            connect(toggle, &QAbstractButton::clicked, this, [this, kind = kind] { toggleSection(kind); });
            m_sectionButtons.insert(kind, toggle);
            section->addWidget(toggle);
            auto *body = new QWidget;
            auto *rows = new QVBoxLayout(body);
            rows->setContentsMargins(20, 0, 0, 0);
            rows->setSpacing(2);
            for (const DependencyDriftItem &item : items) {
                auto *row = new QHBoxLayout;
                row->setContentsMargins(0, 4, 0, 4);
                row->setSpacing(12);
                row->addWidget(symbol(theme, u"cube"_qs, 11, CardColor::role(ThemeColorRole::muted)));
                row->addWidget(label(item.name, ThemeColorRole::text, mono(12, QFont::Medium)), 1);
                row->addWidget(label(item.current, ThemeColorRole::muted, mono(11)));
                row->addWidget(symbol(theme, u"arrow.right"_qs, 9, CardColor::role(ThemeColorRole::muted, 0.5)));
                row->addWidget(label(item.latest, ThemeColorRole::warning, mono(11, QFont::Bold)));
                rows->addLayout(row);
            }
            auto *reveal = new SectionReveal(body, open, {0, 6, 0, 0});
            m_sectionBodies.insert(kind, reveal);
            section->addWidget(reveal);
            column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::warning, 0.05), std::nullopt, section));
        }
        break;
    case Panel::update: {
        const DependencyUpdateProgress &state = *m_data.updateState;
        auto *inner = new QVBoxLayout;
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(10);
        auto *row = new QHBoxLayout;
        row->addWidget(symbol(theme, u"gearshape.fill"_qs, 12, CardColor::role(ThemeColorRole::accent)));
        row->addWidget(label(u"Updating Packages"_qs, ThemeColorRole::text, cardFont(13, QFont::DemiBold)), 1);
        row->addWidget(label(QString::number(state.completed) + u'/' + QString::number(state.total),
                             ThemeColorRole::muted, mono(11)));
        inner->addLayout(row);
        inner->addWidget(label(state.statusMessage, ThemeColorRole::muted, mono(11)));
        auto *bar = new PackageProgressBar(theme, 4, CardColor::role(ThemeColorRole::muted, 0.2),
                                           CardColor::role(ThemeColorRole::accent));
        bar->setFraction(state.total > 0 ? double(state.completed) / double(state.total) : 0, false);
        inner->addWidget(bar);
        auto *packages = new QVBoxLayout;
        packages->setContentsMargins(0, 4, 0, 0);
        packages->setSpacing(4);
        for (const DependencyUpdatePackageStatus &package : state.packages) {
            const ThemeColorRole role = statusColor(package.status);
            auto *line = new QHBoxLayout;
            line->setContentsMargins(0, 2, 0, 2);
            line->addWidget(symbol(theme, u"circle.fill"_qs, 6, CardColor::role(role)));
            line->addWidget(label(package.name, ThemeColorRole::text, mono(11)), 1);
            line->addWidget(label(enumQText(package.status).toUpper(), role, mono(10, QFont::Bold)));
            packages->addLayout(line);
        }
        inner->addLayout(packages);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::accent, 0.1),
                                CardColor::role(ThemeColorRole::accent, 0.3), inner));
        break;
    }
    }

    if (panelOf(m_data) == Panel::sections) {
        auto *button = new CardButton(theme, u"arrow.clockwise.circle.fill"_qs, u"Quick Update All"_qs);
        button->setForeground(CardColor::fixed(Qt::white));
        button->setBackground(CardColor::role(ThemeColorRole::accent));
        button->setPadding({16, 8, 16, 8});
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (m_onQuickUpdate)
                m_onQuickUpdate(entryId(), m_data);
        });
        m_quickUpdate = button;
        auto *centre = new QHBoxLayout;
        centre->setContentsMargins(0, 8, 0, 0);
        centre->addStretch();
        centre->addWidget(button);
        centre->addStretch();
        column->addLayout(centre);
    }
    m_frame->body()->addWidget(m_body);
    updateGeometry();
}

} // namespace Pemrox
