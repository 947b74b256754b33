/*
 * Builds the settings page for screen recording, with live previews of the camera, the microphone
 * level and the background file. Controls write to UserDefaults or RecordingSettings, and
 * rebuild() then deletes the whole content and makes it anew from the stored values, so the
 * widgets hold no settings of their own. Showing the page refreshes permissions, devices and
 * displays before it rebuilds; hiding it stops the microphone and the camera. Pointers to widgets
 * inside the content are reset at each rebuild, so code that runs later has to test them first.
 */
#include "views/recording/RecordingSettingsPage.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "platform/CapturePermissions.h"
#include "platform/UserDefaults.h"
#include "platform/X11Capture.h"
#include "recording/CameraOverlay.h"
#include "recording/MovieProbe.h"
#include "recording/RecordingSettings.h"
#include "recording/PermissionManager.h"
#include "views/kit/CardStyle.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/settings/SettingsWidgets.h"

#include <QAbstractButton>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCamera>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QApplication>
#include <QDateTime>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace Pemrox {

// --- pure parts

const std::vector<VideoQualityPreset> &videoQualityPresets()
{
    // The subtitle and detail texts repeat the numbers beside them, such as "1080p 60fps" and "24
    // Mbps" next to 1080, 60 and 24, so both have to change together. The list order is the order
    // of the cards on the page and the meaning of the index from selectedVideoQualityPreset().
    static const std::vector<VideoQualityPreset> presets{
        {u"YouTube"_qs, u"1080p 60fps"_qs, u"24 Mbps"_qs, u"play.rectangle.fill"_qs, 1920, 1080, 60, 24, 0.9, 8},
        {u"4K Ultra"_qs, u"2160p 60fps"_qs, u"48 Mbps"_qs, u"4k.tv.fill"_qs, 3840, 2160, 60, 48, 1.0, 12},
        {u"Performance"_qs, u"720p 30fps"_qs, u"12 Mbps"_qs, u"bolt.fill"_qs, 1280, 720, 30, 12, 0.8, 6},
    };
    return presets;
}

// Compares size, frame rate and bitrate only; quality and queue depth do not count. 1920 × 1080 at
// 60 fps and 24 Mbps gives index 0, while the same at 30 fps matches nothing and leaves every card
// unselected.
std::optional<std::size_t> selectedVideoQualityPreset(const RecordingSettings &s)
{
    const auto &presets = videoQualityPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const VideoQualityPreset &p = presets[i];
        if (s.outputWidth() == p.width && s.outputHeight() == p.height && s.targetFPS() == p.fps
            && s.videoBitrateMbps() == p.bitrateMbps)
            return i;
    }
    return std::nullopt;
}

// Writes all six values, including the two that the selection test ignores.
void applyVideoQualityPreset(RecordingSettings &s, const VideoQualityPreset &p)
{
    s.setOutputWidth(p.width);
    s.setOutputHeight(p.height);
    s.setTargetFPS(p.fps);
    s.setVideoBitrateMbps(p.bitrateMbps);
    s.setVideoQuality(p.quality);
    s.setStreamQueueDepth(p.streamQueueDepth);
}

LevelColor inputLevelColor(float level, double boost)
{
    const float v = float(boost) * level;
    if (v > 0.8f)
        return LevelColor::red;
    if (v > 0.5f)
        return LevelColor::orange;
    return LevelColor::accent;
}

// On a track of 300, a level of 0.25 with a boost of 2 fills 150; a level of 0.5 with a boost of 3
// would need 450 and is cut to 300.
double levelBarWidth(double track, float level, double boost)
{
    const double width = track * double(level) * boost;
    // Written as a negation so that NaN also ends here; a plain width <= 0 would let it through.
    if (!(width > 0))
        return 0;
    return std::min(width, track);
}

// Cuts the fraction off instead of rounding: 1.5 gives "150%" and 0.999 gives "99%".
QString boostPercentText(double boost)
{
    const double hundred = std::trunc(boost * 100);
    // Infinity and NaN have no integer value to convert to, so they show as a dash.
    if (!std::isfinite(hundred))
        return u"—"_qs;
    // Just inside the range of qint64, whose largest value is about 9.22e18; converting a double
    // beyond that range is undefined.
    const double limit = 9.2e18;
    return QString::number(qint64(std::clamp(hundred, -limit, limit))) + u'%';
}

// Finds the largest deviation from silence in a buffer, as 0 to 1. Channels are not told apart:
// interleaved samples are read one after another and the loudest counts. A buffer shorter than one
// sample, or an unknown sample size, gives 0.
float peakLevel(const QAudioFormat &format, const char *data, qint64 bytes)
{
    const int size = format.bytesPerSample();
    if (size <= 0 || bytes < size)
        return 0;
    float peak = 0;
    // An incomplete sample at the end is left out: with 2-byte samples, 5 bytes are read at 0 and
    // 2 only.
    for (qint64 at = 0; at + size <= bytes; at += size) {
        float v = 0;
        switch (format.sampleFormat()) {
        case QAudioFormat::Int16: {
            qint16 s;
            std::memcpy(&s, data + at, sizeof s);
            // The samples are copied out with memcpy because the buffer need not be aligned for
            // their type. Dividing by 32768 maps the lowest value, -32768, to exactly 1, and 16384
            // to 0.5.
            v = std::abs(float(s)) / 32768.0f;
            break;
        }
        case QAudioFormat::Int32: {
            qint32 s;
            std::memcpy(&s, data + at, sizeof s);
            // Taken through double, because the absolute value of the smallest qint32 does not fit
            // in a qint32 and a float cannot hold every 32-bit value exactly.
            v = float(std::abs(double(s)) / 2147483648.0);
            break;
        }
        case QAudioFormat::Float: {
            float s;
            std::memcpy(&s, data + at, sizeof s);
            // NaN and infinity count as silence; one infinite sample would otherwise push the
            // whole buffer to full level.
            v = std::isfinite(s) ? std::abs(s) : 0;
            break;
        }
        case QAudioFormat::UInt8:
            // Unsigned samples have their silence at 128: 128 gives 0, 192 gives 0.5 and 0 gives
            // 1.
            v = std::abs(float(quint8(data[at])) - 128.0f) / 128.0f;
            break;
        default:
            return 0;
        }
        peak = std::max(peak, v);
    }
    // Float samples may go beyond 1, so the result is capped here.
    return std::min(peak, 1.0f);
}

// An empty list means either that there is no X server, which is not reported, or that the screen
// grabber could not be opened, which is printed as a diagnostic.
QList<RecordingDisplay> systemRecordingDisplays()
{
    QList<RecordingDisplay> displays;
    if (!X11::serverAvailable())
        return displays;
    QString error;
    const auto grabber = X11::ScreenGrabber::open(&error);
    if (!grabber) {
        printDiagnostic(lcViews, QString::asprintf("Display load error: %s", qPrintable(error)));
        return displays;
    }
    for (const X11::DisplayOutput &output : grabber->outputs())
        displays.append({output.id, output.name, output.geometry});
    return displays;
}

// --- the level monitor

struct AudioLevelMonitor::Private
{
    QAudioDevice device;
    std::unique_ptr<QAudioSource> source;
    // Belongs to the source, which creates it in start(). It is never deleted here and must be
    // cleared whenever the source goes.
    QIODevice *io = nullptr;
    QElapsedTimer sinceLast;
    // The highest peak since the last levelChanged.
    float pending = 0;
};

AudioLevelMonitor::AudioLevelMonitor(const QAudioDevice &device, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->device = device;
}

AudioLevelMonitor::~AudioLevelMonitor()
{
    stop();
}

// Stops a running source first, so a second call is a restart. If the input cannot be opened, the
// source is dropped again and isRunning() stays false.
void AudioLevelMonitor::startMonitoring()
{
    stop();
    // The source and peakLevel() must use the same format, which is why the handler below captures
    // this one; a different one would misread the bytes.
    QAudioFormat format = d->device.preferredFormat();
    d->source = std::make_unique<QAudioSource>(d->device, format);
    d->io = d->source->start();
    if (!d->io) {
        printDiagnostic(lcViews, QStringLiteral("Audio monitor error: the input cannot be opened"));
        d->source.reset();
        return;
    }
    d->sinceLast.start();
    // The sender is the source's own device, so the connection ends with it and a restart leaves
    // no old handler behind.
    connect(d->io, &QIODevice::readyRead, this, [this, format] {
        const QByteArray data = d->io->readAll();
        // Buffers can arrive faster than signals go out, so the highest peak is kept: 0.2, 0.7 and
        // 0.1 within one interval are reported as 0.7.
        d->pending = std::max(d->pending, peakLevel(format, data.constData(), data.size()));
        // The interval is checked only when data arrives; no timer runs, so without input there
        // are no signals.
        if (d->sinceLast.elapsed() >= 50) {
            d->sinceLast.restart();
            // The pending peak is back at zero before the slots run, so the next interval starts
            // from silence.
            Q_EMIT levelChanged(std::exchange(d->pending, 0.0f));
        }
    });
}

// Does nothing harmful when no source runs, which startMonitoring() and the destructor rely on.
void AudioLevelMonitor::stop()
{
    if (d->source)
        d->source->stop();
    d->source.reset();
    d->io = nullptr;
}

bool AudioLevelMonitor::isRunning() const
{
    return d->source != nullptr;
}

// --- the camera preview

// The chosen camera cut to the overlay's shape: a 200 × 200 circle or a
// 320 × 180 rectangle with corners of 8.
class CameraPreview final : public QWidget
{
public:
    // Creating the widget opens the camera, so it should exist only while a picture is wanted. The
    // session, the sink and both handlers are connected before start(), so the first frames and
    // early errors are not missed.
    CameraPreview(const QCameraDevice &device, CameraOverlayShape shape, QWidget *parent)
        : QWidget(parent)
    {
        setShape(shape);
        m_camera = std::make_unique<QCamera>(device);
        m_session.setCamera(m_camera.get());
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            // Only the latest frame is kept, converted once here and not at every paint.
            m_frame = frame.toImage();
            update();
        });
        // An error is only printed; the widget goes on showing black or its last frame.
        connect(m_camera.get(), &QCamera::errorOccurred, this, [](QCamera::Error, const QString &text) {
            printDiagnostic(lcViews, QString::asprintf("Camera preview error: %s", qPrintable(text)));
        });
        m_camera->start();
    }
    // Deleting the widget is how the page releases the camera.
    ~CameraPreview() override { m_camera->stop(); }

    void setShape(CameraOverlayShape shape)
    {
        m_shape = shape;
        // The equal sides make the ellipse drawn in paintEvent() a circle.
        setFixedSize(shape == CameraOverlayShape::rectangle ? QSize(320, 180) : QSize(200, 200));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in from the edge, so that the outline, one pixel wide, is drawn fully
        // inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        if (m_shape == CameraOverlayShape::rectangle)
            outline.addRoundedRect(r, 8, 8);
        else
            outline.addEllipse(r);
        p.setClipPath(outline);
        p.fillRect(rect(), Qt::black);
        if (!m_frame.isNull()) {
            // Scaled to cover the shape and centred; the clip cuts off what sticks out. A 4:3
            // frame in the 16:9 rectangle fills the width and loses a strip at the top and at the
            // bottom.
            const QSizeF size = QSizeF(m_frame.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size), m_frame);
        }
        // The clip runs along the middle of the outline and would cut away the outer half of the
        // line.
        p.setClipping(false);
        p.setPen(QPen(withOpacity(Qt::gray, 0.3), 1));
        p.drawPath(outline);
    }

private:
    CameraOverlayShape m_shape = CameraOverlayShape::circle;
    std::unique_ptr<QCamera> m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    QImage m_frame;
};

namespace {

// Takes a null theme because the paint callbacks hold guarded pointers: once the theme manager is
// gone they draw in solid gray, with the opacity ignored.
QColor role(const ThemeManager *theme, ThemeColorRole r, qreal opacity = 1)
{
    return theme ? withOpacity(theme->color(r), opacity) : QColor(Qt::gray);
}

// A selectable card or option drawn on a rounded rectangle.
class ChoiceButton final : public QAbstractButton
{
public:
    using Paint = std::function<void(QPainter &, const QRectF &, bool selected)>;
    // The selection is fixed for the button's lifetime; a new choice shows because the page builds
    // new buttons. The paint callback must not be empty, since it is called without a test.
    ChoiceButton(bool selected, Paint paint, QSize size, QWidget *parent)
        : QAbstractButton(parent)
        , m_selected(selected)
        , m_paint(std::move(paint))
        , m_size(size)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return m_size; }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One pixel of room on each side, so that pens up to 2 wide stay inside the widget.
        m_paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), m_selected);
    }

private:
    bool m_selected;
    Paint m_paint;
    QSize m_size;
};

// The colour is read once, here, and does not follow the theme; the page rebuilds its labels when
// the theme changes.
QLabel *text(ThemeManager &theme, const QString &content, ThemeColorRole r, const QFont &font, QWidget *parent,
             qreal opacity = 1)
{
    auto *label = new QLabel(content, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, role(&theme, r, opacity));
    label->setPalette(palette);
    return label;
}

// The row ends in a stretch, so whatever a caller adds afterwards lands at the right edge, as the
// switch of switchSection() does.
QHBoxLayout *sectionHeader(ThemeManager &theme, const QString &symbol, const QString &title, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(parent);
    icon->setPixmap(IconMap::pixmap(symbol, role(&theme, ThemeColorRole::accent), QSize(14, 14), parent->devicePixelRatioF()));
    row->addWidget(icon);
    row->addWidget(text(theme, title, ThemeColorRole::text, cardFont(14, QFont::DemiBold), parent));
    row->addStretch(1);
    return row;
}

QWidget *divider(ThemeManager &theme, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget does not fill its area by itself; without this the line would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, role(&theme, ThemeColorRole::muted, 0.2));
    line->setPalette(palette);
    return line;
}

// Shared by the text choices and the display buttons; the quality cards draw a frame of their own.
// The theme may be null, as role() allows.
void paintOption(QPainter &p, const QRectF &r, bool selected, const ThemeManager *theme)
{
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    p.fillPath(path, selected ? role(theme, ThemeColorRole::accent, 0.15) : role(theme, ThemeColorRole::background, 0.4));
    p.setPen(QPen(selected ? role(theme, ThemeColorRole::accent) : role(theme, ThemeColorRole::muted, 0.4), 1));
    p.drawPath(path);
}

// An option button with its title centred, in the accent while selected;
// named name, picked calls back.
ChoiceButton *textChoice(const ThemeManager *theme, const QString &title, bool selected, const QFont &font, QSize size,
                         const QString &name, QWidget *parent, QObject *context, std::function<void()> picked)
{
    auto *button = new ChoiceButton(
        selected,
        [title, font, t = QPointer<const ThemeManager>(theme)](QPainter &p, const QRectF &r, bool on) {
            paintOption(p, r, on, t);
            p.setPen(on ? role(t, ThemeColorRole::accent) : role(t, ThemeColorRole::text));
            p.setFont(font);
            p.drawText(r, Qt::AlignCenter, title);
        },
        size, parent);
    button->setObjectName(name);
    // The context ends the connection when it is destroyed. Clicking the option that is already
    // selected calls picked as well.
    QObject::connect(button, &QAbstractButton::clicked, context, std::move(picked));
    return button;
}

// The state is set before the toggle is returned, so callers that connect afterwards do not get a
// toggled signal for the initial value.
SwitchToggle *makeSwitch(ThemeManager &theme, bool on, QWidget *parent)
{
    auto *toggle = new SwitchToggle(theme, parent);
    toggle->setCheckable(true);
    toggle->setChecked(on);
    return toggle;
}

// A section whose header ends in a switch named switchName; what shows while
// it is on goes below the header.
QVBoxLayout *switchSection(ThemeManager &theme, const QString &symbol, const QString &title, bool on,
                           const QString &switchName, QWidget *parent, QObject *context,
                           std::function<void(bool)> toggled)
{
    auto *section = new QVBoxLayout;
    section->setSpacing(16);
    auto *header = sectionHeader(theme, symbol, title, parent);
    auto *toggle = makeSwitch(theme, on, parent);
    toggle->setObjectName(switchName);
    // Connected after the switch has its initial state, so building the section never runs the
    // handler, which would store a value and queue another rebuild.
    QObject::connect(toggle, &QAbstractButton::toggled, context, std::move(toggled));
    header->addWidget(toggle);
    section->addLayout(header);
    return section;
}

// "None" and the devices, the one with the chosen id selected; picked gets
// the id of a choice (empty for none).
template <typename Devices>
QComboBox *devicePicker(const QString &name, const Devices &devices, const QString &chosen, QWidget *parent,
                        QObject *context, std::function<void(const QString &)> picked)
{
    auto *picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->setMaximumWidth(300);
    picker->addItem(u"None"_qs, QString());
    for (const auto &device : devices)
        picker->addItem(device.description(), QString::fromUtf8(device.id()));
    // An empty id finds "None", whose data is the empty string. The id of a device that is not in
    // the list gives -1, so the box shows no choice instead of a wrong one.
    picker->setCurrentIndex(picker->findData(chosen));
    takeWheelOnlyWithFocus(picker);
    // activated comes only from the user, not from setCurrentIndex(), so filling the box stores
    // nothing.
    QObject::connect(picker, &QComboBox::activated, context,
                     [picker, picked = std::move(picked)](int index) { picked(picker->itemData(index).toString()); });
    return picker;
}

} // namespace

// --- the page

RecordingSettingsPage::RecordingSettingsPage(ThemeManager &theme, Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_env(std::move(environment))
{
    // Each missing part of the environment gets its real counterpart, and given parts stay as they
    // are, so the rest of the page can use them without a test. The exception is defaults, which
    // may stay null because defaults() deals with it.
    if (!m_env.settings)
        m_env.settings = &RecordingSettings::shared();
    if (!m_env.permissions)
        m_env.permissions = &PermissionManager::shared();
    if (!m_env.cameras)
        m_env.cameras = [] { return QMediaDevices::videoInputs(); };
    if (!m_env.microphones)
        m_env.microphones = [] { return QMediaDevices::audioInputs(); };
    if (!m_env.displays)
        m_env.displays = systemRecordingDisplays;
    if (!m_env.waylandSession)
        m_env.waylandSession = [] { return CaptureProbes::system().session() == DisplaySession::wayland; };
    if (!m_env.chooseBackgroundFile)
        m_env.chooseBackgroundFile = [this] {
            // Returns an empty string when the dialog is cancelled, which the caller takes as no
            // change.
            return QFileDialog::getOpenFileName(this, u"Choose Background"_qs, QString(),
                                                u"Images and videos (*.png *.jpg *.jpeg *.mp4 *.mov *.m4v)"_qs);
        };
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Theme and recording settings trigger a rebuild by signal. UserDefaults is not watched here,
    // so a handler that writes to it has to ask for the rebuild itself.
    connect(&theme, &ThemeManager::currentThemeChanged, this, &RecordingSettingsPage::rebuild);
    connect(&theme, &ThemeManager::themeOverridesChanged, this, &RecordingSettingsPage::rebuild);
    connect(m_env.settings, &RecordingSettings::changed, this, &RecordingSettingsPage::rebuild);
    rebuild();
}

RecordingSettingsPage::~RecordingSettingsPage()
{
    // Done while the page's members and child widgets still exist, because stopping also resets
    // the level and repaints the bar.
    stopAudioMonitoring();
}

UserDefaults &RecordingSettingsPage::defaults() const
{
    return m_env.defaults ? *m_env.defaults : UserDefaults::standard();
}

// The common path for controls whose whole effect is one stored value. Handlers with further
// effects, such as starting the microphone, write the value themselves and queue their own
// rebuild.
void RecordingSettingsPage::store(const QString &key, const QVariant &value)
{
    defaults().setValue(key, value);
    // Rebuilt after the click that stored it has returned.
    QTimer::singleShot(0, this, &RecordingSettingsPage::rebuild);
}

// The order matters: the lists must be loaded before the monitor looks for its microphone in them,
// and rebuild() comes last because it draws from the lists, the stored ids and the permission
// found here.
void RecordingSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    PermissionManager &statuses = *m_env.permissions;
    statuses.refreshPermissions();
    m_hasAccessibility = statuses.accessibilityStatus() == PermissionStatus::authorized;
    loadDevices();
    loadDisplays();
    const bool micOn = defaults().boolValue(RecordingPreferences::micEnabledKey);
    // Read after loadDevices(), which may just have stored the first microphone as the default.
    if (micOn && !defaults().stringValue(RecordingPreferences::micDeviceIdKey).isEmpty())
        startAudioMonitoring();
    rebuild();
    Q_EMIT appeared();
}

void RecordingSettingsPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopAudioMonitoring();
    // Deleting the preview stops its camera while the rest of the content stays; the next
    // showEvent() rebuilds and makes a new one.
    delete std::exchange(m_preview, nullptr);
}

// Only an empty preference is filled, with the first device of the list. A stored id is kept even
// if its device is absent, so the choice holds when the device comes back.
void RecordingSettingsPage::loadDevices()
{
    m_cameras = m_env.cameras();
    m_microphones = m_env.microphones();
    UserDefaults &d = defaults();
    if (d.stringValue(RecordingPreferences::cameraDeviceIdKey).isEmpty() && !m_cameras.isEmpty())
        d.setValue(RecordingPreferences::cameraDeviceIdKey, QString::fromUtf8(m_cameras.first().id()));
    if (d.stringValue(RecordingPreferences::micDeviceIdKey).isEmpty() && !m_microphones.isEmpty())
        d.setValue(RecordingPreferences::micDeviceIdKey, QString::fromUtf8(m_microphones.first().id()));
}

// Follows the same rule as the devices. The id is stored as decimal text, the form in which
// rebuild() compares it.
void RecordingSettingsPage::loadDisplays()
{
    m_displays = m_env.displays();
    UserDefaults &d = defaults();
    if (d.stringValue(RecordingPreferences::displayIdKey).isEmpty() && !m_displays.isEmpty())
        d.setValue(RecordingPreferences::displayIdKey, QString::number(m_displays.first().id));
}

// The level is kept even without a bar, since the bar's painter reads it from the member when it
// next draws.
void RecordingSettingsPage::setAudioLevel(float level)
{
    m_audioLevel = level;
    if (m_levelBar)
        m_levelBar->update();
}

// Leaves the monitoring off, without a message, if live previews are disabled or no listed
// microphone has the stored id. The id must therefore be stored, and the list loaded, before the
// call.
void RecordingSettingsPage::startAudioMonitoring()
{
    stopAudioMonitoring();
    if (!m_env.livePreview)
        return;
    // Device ids are bytes but are stored as text, so the text is turned back into UTF-8 for the
    // comparison.
    const QByteArray id = defaults().stringValue(RecordingPreferences::micDeviceIdKey).toUtf8();
    for (const QAudioDevice &device : m_microphones) {
        if (device.id() == id) {
            m_monitor = new AudioLevelMonitor(device, this);
            connect(m_monitor, &AudioLevelMonitor::levelChanged, this, &RecordingSettingsPage::setAudioLevel);
            m_monitor->startMonitoring();
            return;
        }
    }
}

void RecordingSettingsPage::stopAudioMonitoring()
{
    // The member is cleared before the monitor is destroyed, and the level then goes back to 0 so
    // that the bar does not stay at its last value.
    delete std::exchange(m_monitor, nullptr);
    setAudioLevel(0);
}

namespace {

// What the recording draws, scaled down to the preview: the image (decoded
// at a reduced size where the format allows), or a movie's first frame.
QImage readBackgroundPreview(const QString &path, QSize box)
{
    // Asks for twice the box so that the smooth scaling has detail to work with. The ratio is
    // kept, so a square picture in a box of 320 × 180 comes out as 180 × 180. A null image is
    // passed on and tells the page that there is nothing to show.
    const QImage image = readStillPicture(path, box * 2);
    return image.isNull() ? image : image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// The preview is read once per file (and version of it) on the pool; every
// rebuild after that shows the kept picture.
void RecordingSettingsPage::showBackgroundPreview(const QString &path)
{
    const QFileInfo info(path);
    // Size and modification time are part of the key, so a file overwritten under the same name is
    // read again at the next rebuild.
    const QString key = path + u'\n' + QString::number(info.size()) + u'\n'
                        + QString::number(info.lastModified().toMSecsSinceEpoch());
    if (key != m_backgroundKey) {
        // The key is set before the task starts, because it names the request whose result is
        // still wanted. The old picture is dropped so that it cannot appear under the new path.
        m_backgroundKey = key;
        m_backgroundImage = QImage();
        m_backgroundLoading = true;
        QPointer self(this);
        // The worker only carries self along; the page is touched again on the main thread.
        QThreadPool::globalInstance()->start([self, key, path] {
            const QImage image = readBackgroundPreview(path, backgroundPreviewSize);
            // Posted to the application, not to the page, because the page may be deleted while
            // the file is read; self is tested once the call arrives on the main thread.
            QMetaObject::invokeMethod(qApp, [self, key, path, image] {
                if (!self || self->m_backgroundKey != key)
                    return; // another file was chosen meanwhile
                self->m_backgroundImage = image;
                // Cleared before the method calls itself. The key is normally unchanged then, so
                // the second pass skips the reading and only fills the label; if the file has
                // changed meanwhile, a new read begins.
                self->m_backgroundLoading = false;
                if (self->m_backgroundLabel)
                    self->showBackgroundPreview(path);
                // Also sent when the file gave no picture: it reports the end of the reading, not
                // its success.
                Q_EMIT self->backgroundPreviewReady();
            }, Qt::QueuedConnection);
        });
    }
    // Null while the content has no preview label. The result stays in the members and is used
    // when a label exists again.
    QLabel *label = m_backgroundLabel;
    if (!label)
        return;
    if (m_backgroundLoading) {
        label->setText(u"Loading preview…"_qs);
    } else if (!m_backgroundImage.isNull()) {
        // The pixmap is made here, on the main thread; the pool works only with QImage.
        label->setPixmap(QPixmap::fromImage(m_backgroundImage));
    } else {
        label->setText(u"Not a picture or movie: the plain background is used.\n"_qs + info.fileName());
    }
}

// Makes the whole page from the stored values, section by section. It runs at construction, at
// each show and after changes, so it must not depend on what the previous content held.
void RecordingSettingsPage::rebuild()
{
    m_preview = nullptr; // goes with the content
    // Cleared before the content is deleted, so that a level or a picture arriving later finds
    // null or the new widget, never a deleted one.
    m_backgroundLabel = nullptr;
    m_levelBar = nullptr;
    // Deleted at once and not later, so the column never holds the old and the new content
    // together.
    delete m_content;
    m_content = new QWidget(this);
    m_column->addWidget(m_content);
    ThemeManager &theme = *m_theme;
    UserDefaults &d = defaults();
    RecordingSettings &settings = *m_env.settings;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(24);
    col->addWidget(new SettingsPageHeader(u"Screen Record"_qs,
                                          u"Configure camera, microphone and background for screen recording"_qs,
                                          u"record.circle"_qs, theme, m_content));

    // Video quality.
    {
        auto *section = new QVBoxLayout;
        section->setSpacing(16);
        section->addLayout(sectionHeader(theme, u"film"_qs, u"Video Quality"_qs, m_content));
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // Empty when the settings match no preset; comparing an empty optional with an index is
        // false, so no card is selected.
        const auto selected = selectedVideoQualityPreset(settings);
        const auto &presets = videoQualityPresets();
        for (std::size_t i = 0; i < presets.size(); ++i) {
            const VideoQualityPreset preset = presets[i];
            auto *button = new ChoiceButton(
                selected == i,
                [preset, t = m_theme](QPainter &p, const QRectF &r, bool on) {
                    QPainterPath path;
                    path.addRoundedRect(r, 10, 10);
                    p.fillPath(path, on ? role(t, ThemeColorRole::accent, 0.1) : role(t, ThemeColorRole::background));
                    p.setPen(on ? QPen(role(t, ThemeColorRole::accent), 2) : QPen(role(t, ThemeColorRole::muted, 0.2), 1));
                    p.drawPath(path);
                    // Text drawn at a point starts at its baseline. In a card 104 high this area
                    // begins at 13, so the three lines sit at 53, 71 and 87; a change of height or
                    // font needs new offsets.
                    const QRectF in = r.adjusted(12, 12, -12, -12);
                    p.drawPixmap(in.topLeft(), IconMap::pixmap(preset.icon, role(t, on ? ThemeColorRole::accent : ThemeColorRole::muted), QSize(16, 16)));
                    if (on)
                        p.drawPixmap(QPointF(in.right() - 14, in.top()), IconMap::pixmap(u"checkmark.circle.fill", role(t, ThemeColorRole::accent), QSize(14, 14)));
                    p.setPen(role(t, ThemeColorRole::text));
                    p.setFont(cardFont(13, QFont::DemiBold));
                    p.drawText(QPointF(in.left(), in.top() + 40), preset.title);
                    p.setPen(role(t, ThemeColorRole::muted));
                    p.setFont(cardFont(11));
                    p.drawText(QPointF(in.left(), in.top() + 58), preset.subtitle);
                    p.setPen(on ? role(t, ThemeColorRole::accent) : role(t, ThemeColorRole::muted, 0.7));
                    p.setFont(cardFont(10, QFont::Medium));
                    p.drawText(QPointF(in.left(), in.top() + 74), preset.detail);
                },
                QSize(160, 104), m_content);
            button->setObjectName(preset.title);
            // The cards share the width of the row equally, while the height stays at the hint of
            // 104 that the painting is laid out for.
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // No store() here: the values go to RecordingSettings, whose changed signal is
            // connected to rebuild().
            connect(button, &QAbstractButton::clicked, this,
                    [s = &settings, preset] { applyVideoQualityPreset(*s, preset); });
            row->addWidget(button);
        }
        section->addLayout(row);
        // Shows the real settings and not the preset's texts, so it is also right for values that
        // match no preset.
        section->addWidget(text(theme,
                                u"%1×%2   ·   %3 fps   ·   %4 Mbps"_qs.arg(settings.outputWidth())
                                    .arg(settings.outputHeight())
                                    .arg(settings.targetFPS())
                                    .arg(settings.videoBitrateMbps()),
                                ThemeColorRole::muted, cardFont(11), m_content));
        col->addLayout(section);
    }
    col->addWidget(divider(theme, m_content));

    // Capture scope.
    {
        auto *section = new QVBoxLayout;
        section->setSpacing(12);
        section->addLayout(sectionHeader(theme, u"rectangle.on.rectangle"_qs, u"Capture Scope"_qs, m_content));
        // Nothing stored counts as "window". The values are also the object names of the two
        // buttons.
        const QString target = d.stringValue(RecordingPreferences::captureTargetKey, u"window"_qs);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        const std::pair<QString, QString> options[] = {{u"App Window"_qs, u"window"_qs}, {u"Full Display"_qs, u"display"_qs}};
        for (const auto &[title, value] : options) {
            row->addWidget(textChoice(m_theme, title, target == value, cardFont(12, QFont::DemiBold), QSize(140, 34),
                                      value, m_content, this, [this, value] {
                                          UserDefaults &store = defaults();
                                          store.setValue(RecordingPreferences::captureTargetKey, value);
                                          // Choosing the display target also fills in the first
                                          // display if none is stored, so that the target has an
                                          // id to go with it.
                                          if (value == u"display"
                                              && store.stringValue(RecordingPreferences::displayIdKey).isEmpty()
                                              && !m_displays.isEmpty())
                                              store.setValue(RecordingPreferences::displayIdKey,
                                                             QString::number(m_displays.first().id));
                                          QTimer::singleShot(0, this, &RecordingSettingsPage::rebuild);
                                      }));
        }
        row->addStretch(1);
        section->addLayout(row);
        // In a Wayland session the note takes the place of the display list, whichever target is
        // selected; the two target buttons remain.
        if (m_env.waylandSession()) {
            // The same words as the refusal when a recording is started.
            auto *note = text(theme, waylandCaptureUnsupported, ThemeColorRole::muted, cardFont(11), m_content);
            note->setObjectName(u"waylandNote"_qs);
            note->setWordWrap(true);
            section->addWidget(note);
        } else if (target == u"display") {
            if (m_displays.isEmpty()) {
                section->addWidget(text(theme, u"Loading displays…"_qs, ThemeColorRole::muted, cardFont(11), m_content));
            } else {
                const QString chosen = d.stringValue(RecordingPreferences::displayIdKey);
                for (const RecordingDisplay &display : m_displays) {
                    const QString id = QString::number(display.id);
                    // A display without a name is called by its id, for example "Display 3".
                    const QString name = display.name.isEmpty() ? u"Display "_qs + id : display.name;
                    const QString size = u"%1x%2"_qs.arg(display.geometry.width()).arg(display.geometry.height());
                    auto *button = new ChoiceButton(
                        chosen == id,
                        [name, size, t = m_theme](QPainter &p, const QRectF &r, bool on) {
                            paintOption(p, r, on, t);
                            p.setPen(on ? role(t, ThemeColorRole::accent) : role(t, ThemeColorRole::text));
                            p.setFont(cardFont(12, QFont::DemiBold));
                            p.drawText(QPointF(r.left() + 12, r.top() + 18), name);
                            p.setPen(role(t, ThemeColorRole::muted));
                            p.setFont(cardFont(11));
                            p.drawText(QPointF(r.left() + 12, r.top() + 34), size);
                            // The tick is 14 high and starts 7 above the centre, which centres it.
                            // It ends 12 before the right edge, matching the inset of the texts on
                            // the left.
                            if (on)
                                p.drawPixmap(QPointF(r.right() - 26, r.center().y() - 7),
                                             IconMap::pixmap(u"checkmark.circle.fill", role(t, ThemeColorRole::accent), QSize(14, 14)));
                        },
                        QSize(300, 44), m_content);
                    button->setObjectName(u"display-"_qs + id);
                    connect(button, &QAbstractButton::clicked, this,
                            [this, id] { store(RecordingPreferences::displayIdKey, id); });
                    section->addWidget(button);
                }
            }
        }
        col->addLayout(section);
    }
    col->addWidget(divider(theme, m_content));

    // Camera.
    {
        const bool on = d.boolValue(RecordingPreferences::cameraEnabledKey);
        auto *section = switchSection(theme, u"camera.fill"_qs, u"Camera"_qs, on, u"cameraSwitch"_qs, m_content, this,
                                      [this](bool v) { store(RecordingPreferences::cameraEnabledKey, v); });
        // While the switch is off the section is only its header, so there is no picker and the
        // camera is not opened.
        if (on) {
            const QString chosen = d.stringValue(RecordingPreferences::cameraDeviceIdKey);
            section->addWidget(devicePicker(u"cameraPicker"_qs, m_cameras, chosen, m_content, this, [this](const QString &id) {
                store(RecordingPreferences::cameraDeviceIdKey, id);
            }));
            // A stored text that is neither value selects no shape button; the preview below then
            // takes its shape from cameraOverlayShapeOrDefault().
            const QString shapeText = d.stringValue(RecordingPreferences::cameraShapeKey, u"circle"_qs);
            auto *shapeRow = new QHBoxLayout;
            shapeRow->setSpacing(16);
            shapeRow->addWidget(text(theme, u"Shape"_qs, ThemeColorRole::muted, cardFont(12), m_content));
            const std::pair<QString, QString> shapes[] = {{u"Circle"_qs, u"circle"_qs}, {u"Rectangle (16:9)"_qs, u"rectangle"_qs}};
            for (const auto &[title, value] : shapes) {
                shapeRow->addWidget(textChoice(m_theme, title, shapeText == value, cardFont(11), QSize(120, 26),
                                               u"shape-"_qs + value, m_content, this,
                                               [this, value] { store(RecordingPreferences::cameraShapeKey, value); }));
            }
            shapeRow->addStretch(1);
            section->addLayout(shapeRow);
            section->addWidget(text(theme, u"Position"_qs, ThemeColorRole::muted, cardFont(12), m_content));
            const CameraOverlayPosition position =
                cameraOverlayPositionOrDefault(d.stringValue(RecordingPreferences::cameraPositionKey));
            auto *gridBox = new QWidget(m_content);
            auto *grid = new QGridLayout(gridBox);
            grid->setContentsMargins(12, 12, 12, 12);
            grid->setSpacing(8);
            for (std::size_t i = 0; i < allCameraOverlayPositions.size(); ++i) {
                const CameraOverlayPosition cell = allCameraOverlayPositions[i];
                auto *button = new ChoiceButton(
                    cell == position,
                    [t = m_theme](QPainter &p, const QRectF &r, bool sel) {
                        const QColor fill = sel ? role(t, ThemeColorRole::accent) : withOpacity(Qt::gray, 0.3);
                        p.setBrush(fill);
                        p.setPen(QPen(sel ? role(t, ThemeColorRole::accent) : withOpacity(Qt::gray, 0.5), 1));
                        // The circle is drawn 19 wide with a line of 1 around it, which fills the
                        // cell of 20 exactly.
                        p.drawEllipse(r.center(), 9.5, 9.5);
                    },
                    QSize(20, 20), gridBox);
                button->setObjectName(rawValue(cell));
                connect(button, &QAbstractButton::clicked, this,
                        [this, cell] { store(RecordingPreferences::cameraPositionKey, rawValue(cell)); });
                // Three cells to a row, in list order: index 5 goes to row 1, column 2. The grid
                // therefore shows the real places only while the list runs row by row from the top
                // left.
                grid->addWidget(button, int(i / 3), int(i % 3));
            }
            // Taken after all cells are added, so the hint covers them. The fixed size stops the
            // column from stretching the grid and pulling the dots apart.
            gridBox->setFixedSize(gridBox->sizeHint());
            section->addWidget(gridBox);
            // The preview opens the camera: only while the section is on.
            if (m_env.livePreview && isVisible()) {
                // The visibility test keeps the constructor's rebuild, and those of a hidden page,
                // from opening the camera; the rebuild in showEvent() passes it. A stored id
                // without a matching camera gives no preview.
                for (const QCameraDevice &camera : m_cameras) {
                    if (!chosen.isEmpty() && camera.id() == chosen.toUtf8()) {
                        // Belongs to the content, so each rebuild ends this preview and starts the
                        // camera again with a new one.
                        m_preview = new CameraPreview(camera, cameraOverlayShapeOrDefault(shapeText), m_content);
                        section->addWidget(m_preview);
                        break;
                    }
                }
            }
        }
        col->addLayout(section);
    }
    col->addWidget(divider(theme, m_content));

    // Microphone.
    {
        const bool on = d.boolValue(RecordingPreferences::micEnabledKey);
        auto *section = switchSection(theme, u"mic.fill"_qs, u"Microphone"_qs, on, u"micSwitch"_qs, m_content, this,
                                      [this](bool v) {
                                          // Written directly and not through store(), because the
                                          // monitoring has to follow the switch. The monitor is a
                                          // child of the page, not of the content, so the queued
                                          // rebuild does not interrupt it.
                                          defaults().setValue(RecordingPreferences::micEnabledKey, v);
                                          if (v && !defaults().stringValue(RecordingPreferences::micDeviceIdKey).isEmpty())
                                              startAudioMonitoring();
                                          else
                                              stopAudioMonitoring();
                                          QTimer::singleShot(0, this, &RecordingSettingsPage::rebuild);
                                      });
        if (on) {
            const QString chosen = d.stringValue(RecordingPreferences::micDeviceIdKey);
            section->addWidget(devicePicker(u"micPicker"_qs, m_microphones, chosen, m_content, this, [this](const QString &id) {
                // Must come before startAudioMonitoring(), which reads the id back from the
                // defaults.
                defaults().setValue(RecordingPreferences::micDeviceIdKey, id);
                if (!id.isEmpty())
                    startAudioMonitoring();
                QTimer::singleShot(0, this, &RecordingSettingsPage::rebuild);
            }));
            const double boost = d.doubleValue(RecordingPreferences::micBoostKey, 1.0);
            auto *boostRow = new QHBoxLayout;
            boostRow->addWidget(text(theme, u"Mic Boost"_qs, ThemeColorRole::muted, cardFont(12), m_content));
            boostRow->addStretch(1);
            auto *percent = text(theme, boostPercentText(boost), ThemeColorRole::text, monoCardFont(12, QFont::Medium), m_content);
            percent->setObjectName(u"boostPercent"_qs);
            boostRow->addWidget(percent);
            auto *boostBox = new QWidget(m_content);
            boostBox->setMaximumWidth(300);
            auto *boostCol = new QVBoxLayout(boostBox);
            boostCol->setContentsMargins(0, 0, 0, 0);
            boostCol->setSpacing(8);
            boostCol->addLayout(boostRow);
            auto *slider = new QSlider(Qt::Horizontal, boostBox);
            slider->setObjectName(u"boostSlider"_qs);
            // The slider counts tenths, since it knows only whole numbers: 5 to 30 stands for a
            // boost of 0.5 to 3.0.
            slider->setRange(5, 30);
            // A stored 1.25 is rounded to 13. A stored 4.0 puts the slider at 30 but stays stored
            // until the slider is moved, because the handler is connected only after this.
            slider->setValue(int(std::lround(std::clamp(boost, 0.5, 3.0) * 10)));
            takeWheelOnlyWithFocus(slider);
            // No rebuild here: it would delete the slider in the middle of a drag. The percentage
            // and the bar are updated in place instead; percent lives in the same content as the
            // slider, so the pointer holds as long as the connection.
            connect(slider, &QSlider::valueChanged, this, [this, percent](int tenths) {
                const double value = tenths / 10.0;
                defaults().setValue(RecordingPreferences::micBoostKey, value);
                percent->setText(boostPercentText(value));
                if (m_levelBar)
                    m_levelBar->update();
            });
            boostCol->addWidget(slider);
            section->addWidget(boostBox);
            // Without a chosen microphone there is no level to show, so the bar is left out and
            // m_levelBar stays null.
            if (!chosen.isEmpty()) {
                section->addWidget(text(theme, u"Input Level"_qs, ThemeColorRole::muted, cardFont(12), m_content));
                m_levelBar = new PaintedBox(
                    [this](QPainter &p, const QRectF &r) {
                        // The boost and the level are read at every paint, so the slider and the
                        // monitor only have to ask for a repaint.
                        const double gain = defaults().doubleValue(RecordingPreferences::micBoostKey, 1.0);
                        QPainterPath track;
                        track.addRoundedRect(r, 4, 4);
                        p.setRenderHint(QPainter::Antialiasing);
                        p.fillPath(track, role(m_theme, ThemeColorRole::muted, 0.2));
                        const double width = levelBarWidth(r.width(), m_audioLevel, gain);
                        if (width <= 0)
                            return;
                        QColor colour = role(m_theme, ThemeColorRole::accent);
                        // Uses the same product of level and boost as the width: at 0.3 with a
                        // boost of 2 the bar is filled to 60% and orange.
                        switch (inputLevelColor(m_audioLevel, gain)) {
                        case LevelColor::red: colour = Qt::red; break;
                        case LevelColor::orange: colour = QColor(255, 149, 0); break;
                        case LevelColor::accent: break;
                        }
                        QPainterPath level;
                        level.addRoundedRect(QRectF(r.topLeft(), QSizeF(width, r.height())), 4, 4);
                        p.fillPath(level, colour);
                    },
                    m_content);
                m_levelBar->setFixedHeight(8);
                m_levelBar->setMaximumWidth(300);
                section->addWidget(m_levelBar);
            }
        }
        col->addLayout(section);
    }
    col->addWidget(divider(theme, m_content));

    // Video background.
    {
        auto *section = new QVBoxLayout;
        section->setSpacing(16);
        section->addLayout(sectionHeader(theme, u"photo.fill"_qs, u"Video Background"_qs, m_content));
        const QString path = d.stringValue(RecordingPreferences::backgroundPathKey);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // The style is built by a lambda called on the spot, since the button takes it complete.
        // The caption is only the file's name, while the full path stays in the defaults.
        auto *choose = new StyledButton(theme, [] {
            ButtonStyle style;
            style.font = cardFont(13);
            style.fill = CardColor::role(ThemeColorRole::muted, 0.1);
            style.padding = QMargins(12, 8, 12, 8);
            style.radius = 6;
            return style;
        }(), path.isEmpty() ? u"Choose File..."_qs : QFileInfo(path).fileName(), u"folder"_qs, m_content);
        choose->setObjectName(u"chooseBackground"_qs);
        connect(choose, &QAbstractButton::clicked, this, [this] {
            const QString file = m_env.chooseBackgroundFile();
            // A cancelled dialog keeps the background chosen before.
            if (!file.isEmpty())
                store(RecordingPreferences::backgroundPathKey, file);
        });
        row->addWidget(choose);
        if (!path.isEmpty()) {
            auto *clear = new StyledButton(theme, ButtonStyle{}, QString(), u"xmark.circle.fill"_qs, m_content);
            clear->setObjectName(u"clearBackground"_qs);
            // An empty path is the state without a background: after the rebuild the clear button
            // and the preview are gone and the caption is "Choose File..." again.
            connect(clear, &QAbstractButton::clicked, this,
                    [this] { store(RecordingPreferences::backgroundPathKey, QString()); });
            row->addWidget(clear);
        }
        row->addStretch(1);
        section->addLayout(row);
        if (!path.isEmpty()) {
            auto *preview = new QLabel(m_content);
            preview->setObjectName(u"backgroundPreview"_qs);
            preview->setFixedSize(backgroundPreviewSize);
            preview->setAlignment(Qt::AlignCenter);
            preview->setWordWrap(true);
            // Must be set before showBackgroundPreview(), which writes its text or picture to this
            // member.
            m_backgroundLabel = preview;
            showBackgroundPreview(path);
            section->addWidget(preview);
        }
        section->addWidget(text(theme, u"Supports images (PNG, JPG) and videos (MP4, MOV): a video gives its first frame"_qs,
                                ThemeColorRole::muted, cardFont(11), m_content, 0.7));
        col->addLayout(section);
    }
    col->addWidget(divider(theme, m_content));

    // Keyboard-shortcut captions.
    {
        const bool on = d.boolValue(RecordingPreferences::showKeyboardShortcutsKey);
        auto *section = switchSection(theme, u"keyboard"_qs, u"Keyboard Shortcuts Overlay"_qs, on, u"shortcutsSwitch"_qs,
                                      m_content, this,
                                      [this](bool v) { store(RecordingPreferences::showKeyboardShortcutsKey, v); });
        if (on) {
            auto *description = text(theme, u"Shows keyboard shortcuts (⌘+S, ⌃+C, etc.) as overlays in your recording when you press them."_qs,
                                     ThemeColorRole::muted, cardFont(12), m_content);
            description->setWordWrap(true);
            section->addWidget(description);
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            // Uses the status remembered from the last showEvent() or "Grant Access", so a rebuild
            // does not ask the system again.
            if (m_hasAccessibility) {
                auto *granted = new QLabel(u"✓ Accessibility permission granted"_qs, m_content);
                granted->setStyleSheet(u"color: #34c759"_qs);
                granted->setFont(cardFont(11));
                row->addWidget(granted);
            } else {
                auto *missing = new QLabel(u"⚠ Accessibility permission required for global shortcuts"_qs, m_content);
                missing->setStyleSheet(u"color: #ff9500"_qs);
                missing->setFont(cardFont(11));
                row->addWidget(missing);
                row->addStretch(1);
                auto *grant = new StyledButton(theme, [] {
                    ButtonStyle style;
                    style.font = cardFont(12, QFont::Medium);
                    style.foreground = CardColor::role(ThemeColorRole::accent);
                    style.padding = QMargins(0, 0, 0, 0);
                    return style;
                }(), u"Grant Access"_qs, QString(), m_content);
                grant->setObjectName(u"grantAccess"_qs);
                connect(grant, &QAbstractButton::clicked, this, [this] {
                    m_env.permissions->openSystemSettings(PermissionPane::accessibility);
                    // Permission is given outside the page, so the status is read again one second
                    // after the settings are opened; a later grant is seen at the next show. The
                    // timer belongs to the page, so it outlives a rebuild that removes this
                    // button.
                    QTimer::singleShot(1000, this, [this] {
                        m_env.permissions->refreshPermissions();
                        m_hasAccessibility = m_env.permissions->accessibilityStatus() == PermissionStatus::authorized;
                        rebuild();
                    });
                });
                row->addWidget(grant);
            }
            row->addStretch(1);
            section->addLayout(row);
            if (!m_hasAccessibility) {
                auto *note = text(theme, u"Note: Shortcuts will still be captured when Pemrox is the focused app."_qs,
                                  ThemeColorRole::muted, cardFont(11), m_content, 0.7);
                // Changes only the slant and keeps the size that text() set.
                QFont italic = note->font();
                italic.setItalic(true);
                note->setFont(italic);
                section->addWidget(note);
            }
        }
        col->addLayout(section);
    }
    // Takes the spare height, so the sections stay together at the top.
    col->addStretch(1);
    // A widget created under a visible parent starts hidden. Showing it last brings up all the
    // sections at once.
    m_content->show();
}

SettingsPageRegistration registerRecordingSettingsPage(SettingsPageRegistry &registry)
{
    // The empty environment makes the constructor use the shared settings, the shared permissions
    // and the real devices. Each call of the factory makes a new page, owned by parent.
    return registry.registerPage({u"screenRecord"_qs, u"Screen Record"_qs, u"video.fill"_qs, [](QWidget *parent) -> QWidget * {
                                      return new RecordingSettingsPage(ThemeManager::shared(), {}, parent);
                                  }});
}

} // namespace Pemrox
