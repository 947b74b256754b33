/*
 * Keeps one table of names and symbols for the settings pages and turns it into registry entries.
 * The small lookup functions index that table by enum value, and the reverse lookup searches it by
 * title. Registration walks the same list of kinds and pairs each row with a factory, so no page
 * widget is built until someone calls that factory. Every factory holds its own copy of the
 * services struct, which means the objects its pointers name must still exist whenever a page is
 * created.
 */
#include "views/settings/SettingsPages.h"

#include "views/account/ProfileSettingsPage.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/settings/AppearanceSettingsPage.h"
#include "views/settings/InteractiveCLISettingsPage.h"
#include "views/settings/PathsSettingsPage.h"
#include "views/settings/PermissionsSettingsPage.h"
#include "views/settings/SettingsWidgets.h"

#include <QLayout>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// One table row. The page member repeats the row's own position, so that a search by title can
// hand back the enum value.
struct PageText
{
    SettingsPageKind page;
    QString rawValue;
    QString id;
    QString icon;
};

// Rows must stand in enum order, because textOf uses the enum value as the index. The array's size
// comes from allSettingsPageKinds: a surplus row does not compile, while a forgotten one would
// compile and leave an entry with empty strings.
const std::array<PageText, allSettingsPageKinds.size()> &pageTexts()
{
    static const std::array<PageText, allSettingsPageKinds.size()> texts{{
        {SettingsPageKind::profile, u"Profile"_qs, u"profile"_qs, u"person.fill"_qs},
        {SettingsPageKind::appearance, u"Appearance"_qs, u"appearance"_qs, u"paintbrush.fill"_qs},
        {SettingsPageKind::permissions, u"Permissions"_qs, u"permissions"_qs, u"lock.fill"_qs},
        {SettingsPageKind::paths, u"Paths"_qs, u"paths"_qs, u"folder.fill"_qs},
        {SettingsPageKind::screenRecord, u"Screen Record"_qs, u"screenRecord"_qs, u"video.fill"_qs},
        {SettingsPageKind::interactiveCLI, u"Interactive CLI"_qs, u"interactiveCLI"_qs, u"apple.terminal"_qs},
    }};
    return texts;
}

// Plain indexing: paths has the value 3 and so reads the fourth row. Only declared enumerators may
// be passed.
const PageText &textOf(SettingsPageKind page)
{
    return pageTexts()[std::size_t(page)];
}

// A page for what this build lacks: says so, offers nothing.
QWidget *makeStandIn(ThemeManager &theme, SettingsPageKind kind, const QString &subtitle, const QString &text,
                     QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"standInPage"_qs);
    // Title and symbol come from the table, so the header agrees with the page's sidebar entry.
    auto *stack = settingsPageColumn(page, textOf(kind).rawValue, subtitle, textOf(kind).icon, theme);
    auto *note = makeSettingsLabel(theme, text, ThemeColorRole::muted, cardFont(13), page);
    note->setWordWrap(true);
    stack->addWidget(note);
    stack->addStretch(1);
    return page;
}

} // namespace

QString rawValue(SettingsPageKind page)
{
    return textOf(page).rawValue;
}

QString pageId(SettingsPageKind page)
{
    return textOf(page).id;
}

QString icon(SettingsPageKind page)
{
    return textOf(page).icon;
}

// The match is exact and case-sensitive: "Screen Record" gives screenRecord, while "screen record"
// or the id "screenRecord" gives nullopt.
std::optional<SettingsPageKind> settingsPageKindFromRawValue(QStringView text)
{
    for (const PageText &entry : pageTexts())
        if (entry.rawValue == text)
            return entry.page;
    return std::nullopt;
}

std::vector<SettingsPageRegistration> registerSettingsPages(SettingsPageRegistry &registry,
                                                            const SettingsServices &services)
{
    // Maps a kind to the function that will build its page. The switch has no default, so a
    // compiler can warn when a new kind is not handled.
    const auto factory = [services](SettingsPageKind page) -> std::function<QWidget *(QWidget *)> {
        switch (page) {
        case SettingsPageKind::profile:
            return [services](QWidget *parent) -> QWidget * {
                // Tested when the page is built, but on the copy taken at registration: an account
                // put into the caller's struct afterwards is not seen.
                if (!services.account)
                    return makeStandIn(*services.themeManager, SettingsPageKind::profile, u"Your Pemrox account"_qs,
                                       u"Accounts are not configured in this build."_qs, parent);
                auto *profile = new ProfileSettingsPage(*services.account, *services.themeManager, parent);
                // The sheet gives the column's colour and padding.
                profile->setAutoFillBackground(false);
                // layout() is null until a layout is installed, so the page's constructor must
                // have set one.
                profile->layout()->setContentsMargins(0, 0, 0, 0);
                return profile;
            };
        case SettingsPageKind::appearance:
            return [services](QWidget *parent) -> QWidget * { return new AppearanceSettingsPage(services, parent); };
        case SettingsPageKind::permissions:
            return [services](QWidget *parent) -> QWidget * { return new PermissionsSettingsPage(services, parent); };
        case SettingsPageKind::paths:
            return [services](QWidget *parent) -> QWidget * { return new PathsSettingsPage(services, parent); };
        case SettingsPageKind::screenRecord:
            return [services](QWidget *parent) {
                return makeStandIn(*services.themeManager, SettingsPageKind::screenRecord,
                                   u"Recording settings are not available yet."_qs,
                                   u"Screen recording is not part of this build yet. Its settings will appear here when it is."_qs,
                                   parent);
            };
        case SettingsPageKind::interactiveCLI:
            return [services](QWidget *parent) -> QWidget * {
                return new InteractiveCLISettingsPage(services, parent);
            };
        }
        // Reached only by a value outside the enum; the result is an empty function, which throws
        // if called.
        return {};
    };
    std::vector<SettingsPageRegistration> registrations;
    for (SettingsPageKind page : allSettingsPageKinds)
        registrations.push_back(registry.registerPage({pageId(page), rawValue(page), icon(page), factory(page)}));
    return registrations;
}

} // namespace Pemrox
