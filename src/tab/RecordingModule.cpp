/*
 * Opens the recording module on first demand and hands out its function table from then on. The
 * outcome sits in one process-wide state: the first call of recordingModule() tries the open and
 * tells the waiting callback, while openedRecordingModule() and recordingModuleTried() only read
 * what it left.
 */
#include "tab/RecordingModule.h"

#include "platform/Modules.h"

namespace Pemrox {

namespace {

struct Opened
{
    bool tried = false;
    QString error;
    RecordingModule module;
    std::function<void(const RecordingModule *module)> onOpened;
};

Opened &opened()
{
    static Opened state;
    return state;
}

} // namespace

RecordingHost &recordingHost()
{
    static RecordingHost host;
    return host;
}

const RecordingModule *recordingModule(QString *error)
{
    Opened &state = opened();
    if (!state.tried) {
        // Set before the open, so a failure is not retried and a nested call does not start a
        // second open.
        state.tried = true;
        const QString name = u"recording"_qs;
        auto entry = reinterpret_cast<RecordingModuleEntry>(moduleSymbol(name, "pemrox_recording_module", &state.error));
        if (entry)
            entry(state.module, recordingHost());
        if (auto onOpened = std::exchange(state.onOpened, nullptr))
            onOpened(openedRecordingModule());
    }
    // A filled toggle is the sign of an open module; after a failure the stored reason answers
    // later calls too.
    if (!state.module.toggle) {
        if (error)
            *error = state.error;
        return nullptr;
    }
    return &state.module;
}

const RecordingModule *openedRecordingModule()
{
    const Opened &state = opened();
    return state.module.toggle ? &state.module : nullptr;
}

bool recordingModuleTried()
{
    return opened().tried;
}

void setRecordingModuleOpened(std::function<void(const RecordingModule *module)> onOpened)
{
    opened().onOpened = std::move(onOpened);
}

} // namespace Pemrox
