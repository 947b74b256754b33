#pragma once

#include "views/kit/SettingsPageRegistry.h"
#include "views/settings/SettingsServices.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace Pemrox {

// The pages of the settings sheet, in sidebar order.
enum class SettingsPageKind { profile, appearance, permissions, paths, screenRecord, interactiveCLI };

inline constexpr std::array allSettingsPageKinds{
    SettingsPageKind::profile, SettingsPageKind::appearance,   SettingsPageKind::permissions,
    SettingsPageKind::paths,   SettingsPageKind::screenRecord, SettingsPageKind::interactiveCLI,
};

// "Interactive CLI": the sidebar title.
QString rawValue(SettingsPageKind page);
// "interactiveCLI": the page's id in the settings-page registry.
QString pageId(SettingsPageKind page);
// "apple.terminal": the sidebar symbol.
QString icon(SettingsPageKind page);
// Exactly the six sidebar titles.
std::optional<SettingsPageKind> settingsPageKindFromRawValue(QStringView text);

// Registers the six pages in sidebar order. The screen-recording page is a
// stand-in that says recording settings are not available yet; the recording
// feature registers its own page under the same id, which takes its place.
[[nodiscard]] std::vector<SettingsPageRegistration> registerSettingsPages(SettingsPageRegistry &registry,
                                                                          const SettingsServices &services);

} // namespace Pemrox
