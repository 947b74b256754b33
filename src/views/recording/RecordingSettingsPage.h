#pragma once

#include "views/kit/SettingsPageRegistry.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAudioFormat;
class QBoxLayout;
class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace Pemrox {

class AudioLevelMonitor;
class CameraPreview;
class PermissionManager;
class RecordingSettings;
class SwitchToggle;
class ThemeManager;
class UserDefaults;

struct VideoQualityPreset
{
    QString title;
    QString subtitle;
    QString detail;
    QString icon;
    int width;
    int height;
    int fps;
    int bitrateMbps;
    double quality;
    int streamQueueDepth;
};

// "YouTube", "4K Ultra", "Performance", in the order shown.
const std::vector<VideoQualityPreset> &videoQualityPresets();
// The preset whose size, frame rate and bit rate the settings hold now.
std::optional<std::size_t> selectedVideoQualityPreset(const RecordingSettings &settings);
void applyVideoQualityPreset(RecordingSettings &settings, const VideoQualityPreset &preset);

// The meter: red above 0.8, orange above 0.5, else the accent (boost × level).
enum class LevelColor { accent, orange, red };
LevelColor inputLevelColor(float level, double boost);
// The bar's width for the level and boost, never past the track.
double levelBarWidth(double track, float level, double boost);
// "123%" for 1.234 (truncated).
QString boostPercentText(double boost);
// The largest sample magnitude of the buffer, 0…1 (signed 16/32-bit, float, unsigned 8-bit).
float peakLevel(const QAudioFormat &format, const char *data, qint64 bytes);

// A display to record, as the capture scope lists it.
struct RecordingDisplay
{
    quint32 id = 0;
    QString name;
    QRect geometry;
};

// The live picture of the level meter: the peak of the captured samples of
// one microphone, about 20 times a second. Opens the device when started.
class AudioLevelMonitor final : public QObject
{
    Q_OBJECT

public:
    explicit AudioLevelMonitor(const QAudioDevice &device, QObject *parent = nullptr);
    ~AudioLevelMonitor() override;
    void startMonitoring();
    void stop();
    bool isRunning() const;

Q_SIGNALS:
    void levelChanged(float level);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The "Screen Record" page of the settings sheet. Every choice is stored at
// once; the next recording reads it. Devices are only listed when the page
// shows; the camera preview and the level meter open their device only while
// their section is switched on.
class RecordingSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    struct Environment
    {
        UserDefaults *defaults = nullptr;        // default: the standard store
        RecordingSettings *settings = nullptr;   // default: the shared settings
        PermissionManager *permissions = nullptr; // default: the shared manager
        std::function<QList<QCameraDevice>()> cameras;
        std::function<QList<QAudioDevice>()> microphones;
        // The displays to choose from; empty under Wayland.
        std::function<QList<RecordingDisplay>()> displays;
        std::function<bool()> waylandSession; // nothing can be captured
        std::function<QString()> chooseBackgroundFile;
        bool livePreview = true; // off: no camera or microphone is ever opened (tests)
    };

    RecordingSettingsPage(ThemeManager &theme, Environment environment, QWidget *parent = nullptr);
    ~RecordingSettingsPage() override;

    // What the page lists now, for tests.
    const QList<RecordingDisplay> &displays() const { return m_displays; }
    float audioLevel() const { return m_audioLevel; }
    bool isMonitoringAudio() const { return m_monitor != nullptr; }
    bool isPreviewingCamera() const { return m_preview != nullptr; }
    void setAudioLevel(float level);
    QWidget *levelBar() const { return m_levelBar; }
    static constexpr QSize backgroundPreviewSize{320, 180};
    // The background's preview once read (null: not a picture), and whether it is still being read.
    QImage backgroundPreview() const { return m_backgroundImage; }
    bool isLoadingBackgroundPreview() const { return m_backgroundLoading; }

Q_SIGNALS:
    void appeared();
    void backgroundPreviewReady();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    UserDefaults &defaults() const;
    void rebuild();
    void loadDevices();
    void loadDisplays();
    void startAudioMonitoring();
    void stopAudioMonitoring();
    void updateCameraPreview();
    void store(const QString &key, const QVariant &value);
    void showBackgroundPreview(const QString &path);

    QPointer<ThemeManager> m_theme;
    Environment m_env;
    QList<QCameraDevice> m_cameras;
    QList<QAudioDevice> m_microphones;
    QList<RecordingDisplay> m_displays;
    bool m_hasAccessibility = false;
    float m_audioLevel = 0;
    AudioLevelMonitor *m_monitor = nullptr;
    CameraPreview *m_preview = nullptr; // a child of m_content
    QWidget *m_content = nullptr;
    QWidget *m_levelBar = nullptr;
    QLabel *m_backgroundLabel = nullptr; // a child of m_content
    QString m_backgroundKey;             // the file the kept preview is of
    QImage m_backgroundImage;
    bool m_backgroundLoading = false;
    QBoxLayout *m_column = nullptr;
};

// The displays RandR lists (X11); empty elsewhere.
QList<RecordingDisplay> systemRecordingDisplays();

// Registers the page under the screen-recording id, in the stand-in's place.
[[nodiscard]] SettingsPageRegistration registerRecordingSettingsPage(SettingsPageRegistry &registry);

} // namespace Pemrox
