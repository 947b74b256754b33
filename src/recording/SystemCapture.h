#pragma once

#include "platform/CapturePermissions.h"
#include "recording/DeviceCapture.h"
#include "recording/ScreenRecordingService.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Pemrox {

class KeyboardShortcutMonitor;
class PermissionManager;

// Builds the sources of each recording from its preferences: the screen (the
// app's own window through Composite, or a RandR output; QWidget::grab on the
// offscreen platform; nothing under Wayland), the camera and microphone when
// the recording uses them, and the shortcut captions' key hook while a
// recording with captions runs. Made once; keeps the camera frame storage.
class SystemCaptureFactory final
{
public:
    struct Environment
    {
        // The window a window recording captures.
        std::function<QWidget *()> window;
        std::function<DisplaySession()> session;
        std::function<std::unique_ptr<CameraSource>(const QString &deviceId)> openCamera = openSystemCamera;
        std::function<std::unique_ptr<MicrophoneSource>(const QString &deviceId)> openMicrophone =
            openSystemMicrophone;
        KeyboardShortcutMonitor *shortcuts = nullptr; // default: the shared monitor
        PermissionManager *permissions = nullptr;     // default: the shared manager
        // Frames per second; 0: the recording's own rate.
        int frameRate = 0;
        // How long the first frame waits for the microphone's first samples.
        int soundStartWaitMs = 5000;
    };

    explicit SystemCaptureFactory(Environment environment);

    std::unique_ptr<RecordingCapture> make(const RecordingPreferences &prefs);
    CameraFrameStorage &cameraFrameStorage() { return *m_camera; }

    // Sets the service's factory to one of these for that window.
    static void install(ScreenRecordingService &service, std::function<QWidget *()> window);

private:
    Environment m_env;
    std::shared_ptr<CameraFrameStorage> m_camera = std::make_shared<CameraFrameStorage>();
};

} // namespace Pemrox
