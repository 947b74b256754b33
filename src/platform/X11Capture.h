#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace Pemrox::X11 {

// One RandR output that shows a picture, in root-window pixels.
struct DisplayOutput
{
    quint32 id = 0;
    QString name;
    QRect geometry;
};

// Grabs pictures from the X server: one window through Composite (so covered
// parts are still seen) or a rectangle of the root window, both through
// MIT-SHM when the server offers it, with the XFixes cursor drawn in. One
// connection of its own; use an instance from one thread at a time.
class ScreenGrabber final
{
public:
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber &) = delete;
    ScreenGrabber &operator=(const ScreenGrabber &) = delete;

    // Connects to $DISPLAY; null with the reason when that fails.
    static std::unique_ptr<ScreenGrabber> open(QString *error);

    QList<DisplayOutput> outputs();
    // The window's rectangle in root coordinates; empty when it is not viewable.
    QRect windowGeometry(quint32 window);

    // Premultiplied ARGB, cursor included; null with the reason on failure.
    QImage grabWindow(quint32 window, QString *error);
    QImage grabRect(const QRect &rootRect, QString *error);

    bool usesSharedMemory() const;

    struct Private;

private:
    explicit ScreenGrabber(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// True when $DISPLAY names a server that answers.
bool serverAvailable();

// Modifier keys held during a key press.
enum Modifier : unsigned { shift = 1, control = 2, alt = 4, super = 8 };

struct CapturedKey
{
    unsigned modifiers = 0; // Modifier bits
    QString keyName;        // the caption name; empty: a key without one
    quint32 keyCode = 0;    // the X key code
};

// The caption name of an X keysym: letters upper case, digits, the US
// punctuation keys, the named keys and F1 to F12; empty for every other key
// (modifiers, keypad, F13 and above).
QString keyNameForKeysym(quint32 keysym);

// Listens to the key presses of every X client through XInput2 raw events on
// a thread of its own. It keeps only which modifier keys are down and hands
// on only presses made while Control, Alt or Super is held; every other key
// is dropped where it arrives. The handler runs on the listener's thread.
class GlobalKeyListener final
{
public:
    using Handler = std::function<void(const CapturedKey &)>;

    ~GlobalKeyListener();
    // Null with the reason when there is no X server or no XInput 2.
    static std::unique_ptr<GlobalKeyListener> start(Handler handler, QString *error);
    // True when the server offers XInput 2 (no listener is made).
    static bool available();

    struct Private;

private:
    explicit GlobalKeyListener(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace Pemrox::X11
