#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace Pemrox {

class CardRegistry;
class SettingsPageRegistry;
class TabContext;
class TerminalViewModel;
struct CommandRun;

// Recording (/record, Ctrl+R, the recorder with its capture and encoder, the
// saved-movie card and the "Screen Record" settings page) is the module
// "recording", opened at its first use; this is what the start holds of it.
// The feature that installs it is features/RecordingModule.h.

// How the program records, set before the first use.
struct RecordingHost
{
    // The window a window recording captures; empty: a test pattern stands in
    // for the screen (tabctl).
    std::function<QWidget *()> window;
    // Where movies go; empty: the recorder's own folder.
    QString moviesFolder;
    // The display session the capture permissions see ("x11", "wayland",
    // "offscreen" or "none"); empty: the system's.
    QString captureSession;
};

// What the module gives; every part is set.
struct RecordingModule
{
    std::function<void(TabContext &tab, const CommandRun &run)> toggle;
    std::function<void(TerminalViewModel &tab)> toggleFromShortcut;
    // The feature's set-up of one tab (the saved-movie entries).
    std::function<void(TerminalViewModel &tab)> installTab;
    std::function<bool()> isRecording;
    std::function<void(std::function<void(std::optional<QString> error)> done)> stopRecording;
    // The module's own registries of its cards and settings page (the
    // program's registries forward to them).
    std::function<CardRegistry &()> cards;
    std::function<SettingsPageRegistry &()> settingsPages;
};

// The C-linkage entry of the module: fills the parts for that host.
using RecordingModuleEntry = void (*)(RecordingModule &module, const RecordingHost &host);

RecordingHost &recordingHost();
// The module, opened on the first call (main thread); null when it cannot be
// opened, with the reason in *error.
const RecordingModule *recordingModule(QString *error = nullptr);
// The module when it is open, else null: nothing records before.
const RecordingModule *openedRecordingModule();
// Whether the first call of recordingModule() has come.
bool recordingModuleTried();
// Runs once when the first open was tried, with the module (null when it did
// not open); the one caller is the feature's install.
void setRecordingModuleOpened(std::function<void(const RecordingModule *module)> opened);

} // namespace Pemrox
