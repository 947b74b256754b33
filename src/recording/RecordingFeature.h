#pragma once

#include "tab/Feature.h"
#include "recording/RecordingCommands.h"

namespace Pemrox {

class TerminalViewModel;

// /record; the saved movie's entry goes to the tab that stopped it.
Feature recordingFeature();

// The toggle the features share; tabctl and tests set its environment before
// the first toggle.
RecordingCommands &sharedRecordingCommands();
void setRecordingCommandsEnvironment(RecordingCommands::Environment environment);

// Ctrl+R: the toggle without a command entry of its own; the completion goes
// to the tab's last command entry.
void toggleRecordingFromShortcut(TerminalViewModel &tab);

} // namespace Pemrox
