#pragma once

#include "features/Features.h"
#include "tab/RecordingModule.h"

namespace Pemrox {

class TerminalViewModel;

// /record, and the module's set-up of every tab once it is open (nothing
// records before).
Feature recordingFeatureOnFirstUse();
// Ctrl+R through the module.
void toggleRecordingOnFirstUse(TerminalViewModel &tab);

} // namespace Pemrox
