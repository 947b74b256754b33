#pragma once

#include "appearance/AppearanceChoices.h"
#include "commands/SlashCommandEntryPoints.h"
#include "commands/ShellInstaller.h"
#include "tab/Registration.h"
#include "tab/SlashCommandTable.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QObject;

namespace Pemrox {

class FontDownloader;
class ThemeManager;
class ThemeTransitionManager;
class UpdateService;
class UsageReporter;

// The window /aspect resizes: the usable area of its screen and how to give it
// a new frame.
struct SlashCommandWindow
{
    QRect availableGeometry;
    std::function<void(const QRect &frame)> setFrame;
};

// The two app hooks of the slash commands, set once by the app (or tabctl):
// the active window with its screen (none: /aspect answers with the window
// error) and the quit request of /exit (default: quit the event loop).
struct SlashCommandAppHooks
{
    std::function<std::optional<SlashCommandWindow>()> activeWindow;
    std::function<void()> quit;

    static SlashCommandAppHooks &shared();
};

// What the slash words use of the app's services; an empty member takes the
// shared service (theme and font through the tab's settings store).
struct SlashCommandServices
{
    UsageReporter *reporter = nullptr;
    std::function<bool()> isSignedIn;
    ThemeManager *themeManager = nullptr;
    ThemeTransitionManager *themeTransitions = nullptr;
    UpdateService *updates = nullptr;
    // Makes the downloader of one font download, parented to parent.
    std::function<FontDownloader *(QObject *parent)> makeFontDownloader;
    std::function<bool(FontConfiguration)> isFontAvailable;
    SlashCommandAppHooks *hooks = nullptr;
    ShellInstallOptions shellInstall;
    // The running version as /update shows it; the application's, or "1.0.0".
    QString currentVersion;
};

// The dispatcher's 22 words, in the order they are tried.
const QStringList &slashCommandWords();

// The /help text: three boxes, each line 48 characters wide.
QString slashHelpText();
// The same with the key column written by keyText from the design's symbols.
QString slashHelpText(const std::function<QString(QStringView)> &keyText);

// A ratio text of /aspect ("16:9", "16 : 9") read as two positive finite numbers.
std::optional<std::pair<double, double>> parseAspectRatio(const QString &text);
// The frame of the ratio as large as fits in 80 % of the area, centred.
QRectF aspectFrame(double width, double height, const QRect &area);

// The update box of /update.
QString updateAvailableBox(const QString &currentVersion, const QString &newVersion,
                           const std::optional<QString> &releaseNotes);

// Registers the 22 words; the handles go with the returned list. The entry
// points serve the words of the later features.
std::vector<Registration> registerSlashCommands(SlashCommandTable &table,
                                                std::shared_ptr<SlashCommandEntryPoints> entryPoints,
                                                SlashCommandServices services = {});

} // namespace Pemrox
