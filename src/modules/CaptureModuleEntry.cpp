// The module "capture": the probes of the capture permissions that need the X
// server's extensions or Qt Multimedia (platform/CapturePermissions.h).
#include "platform/X11Capture.h"

#include <QAudioDevice>
#include <QMediaDevices>

using namespace Pemrox;

extern "C" Q_DECL_EXPORT bool pemrox_capture_x_server_available()
{
    return X11::serverAvailable();
}

extern "C" Q_DECL_EXPORT bool pemrox_capture_key_events_available()
{
    return X11::GlobalKeyListener::available();
}

extern "C" Q_DECL_EXPORT bool pemrox_capture_microphone_present()
{
    return !QMediaDevices::audioInputs().isEmpty();
}
