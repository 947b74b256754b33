/*
 * Turns key presses into short-lived caption events for a recording. Presses come from a global
 * source on whatever thread it uses or, when that source gives null, from an event filter on the
 * application; both paths end in handleKey, which filters, formats and stores them. The list and
 * the monitoring state share one mutex, and getActiveShortcuts prunes the list by age when it is
 * read. Stopping releases the global source outside that mutex, because the source's thread may be
 * waiting for it.
 */
#include "recording/KeyboardShortcutMonitor.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "platform/X11Capture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QThread>

#include <cstdio>

namespace Pemrox {

namespace {

void say(const char *line)
{
    printDiagnostic(lcRecording, line);
}

// Adapts the platform listener to the GlobalSource signature. The shared_ptr<void> hides the
// listener's type but keeps its deleter, so dropping the last reference destroys the listener
// properly; a null listener stays null and makes startMonitoring fall back.
std::shared_ptr<void> xinputSource(KeyboardShortcutMonitor::KeyHandler handler, QString *error)
{
    auto listener = X11::GlobalKeyListener::start(
        [handler = std::move(handler)](const X11::CapturedKey &key) { handler(key.modifiers, key.keyName, key.keyCode); },
        error);
    return std::shared_ptr<void>(std::move(listener));
}

} // namespace

// The platform layer's modifier bits are ours.
static_assert(unsigned(X11::shift) == shiftKey && unsigned(X11::control) == controlKey &&
              unsigned(X11::alt) == altKey && unsigned(X11::super) == superKey);

KeyboardShortcutMonitor::KeyboardShortcutMonitor()
    : clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
    , globalSource(xinputSource)
{
}

KeyboardShortcutMonitor::~KeyboardShortcutMonitor() { stopMonitoring(); }

KeyboardShortcutMonitor &KeyboardShortcutMonitor::shared()
{
    // Allocated once and not deleted, so no destructor runs at process exit, when the application
    // object may already be gone.
    static KeyboardShortcutMonitor *instance = new KeyboardShortcutMonitor;
    return *instance;
}

void KeyboardShortcutMonitor::startMonitoring()
{
    // Held until m_monitoring is set, so a press that arrives on another thread during start waits
    // in handleKey and is then accepted. A source must not call the handler from inside its own
    // start call, since the mutex is not recursive.
    std::lock_guard lock(m_lock);
    if (m_monitoring)
        return;
    QString error;
    if (globalSource)
        m_global = globalSource([this](unsigned mods, const QString &name, quint32 code) { handleKey(mods, name, code); },
                                &error);
    if (m_global) {
        // It hears this application's keys too: no in-app filter needed.
        say("⌨️ Global keyboard monitor started (XInput 2)");
    } else {
        printDiagnostic(lcRecording, QString::asprintf("⚠️ Keyboard shortcuts of other applications cannot be captured: %s", qPrintable(error)));
        if (auto *app = QCoreApplication::instance()) {
            app->installEventFilter(this);
            m_local = true;
            say("⌨️ Local keyboard monitor started");
        }
    }
    m_monitoring = true;
    say("⌨️ Keyboard shortcut monitoring active");
}

void KeyboardShortcutMonitor::stopMonitoring()
{
    std::shared_ptr<void> global;
    {
        std::lock_guard lock(m_lock);
        if (!m_monitoring)
            return;
        global = std::move(m_global);
        if (m_local) {
            if (auto *app = QCoreApplication::instance()) {
                // Event filters belong to the application's thread, so from another thread the
                // removal is posted there. Presses that still come through meanwhile are refused
                // by handleKey, as m_monitoring is false by then.
                if (QThread::currentThread() == app->thread())
                    app->removeEventFilter(this);
                else
                    QMetaObject::invokeMethod(app, [this, app] { app->removeEventFilter(this); });
            }
            m_local = false;
        }
        m_active.clear();
        m_monitoring = false;
    }
    global.reset(); // joins the listener's thread, which may be waiting for the lock
    say("⌨️ Keyboard shortcut monitoring stopped");
}

bool KeyboardShortcutMonitor::isMonitoring() const
{
    std::lock_guard lock(m_lock);
    return m_monitoring;
}

bool KeyboardShortcutMonitor::isListeningGlobally() const
{
    std::lock_guard lock(m_lock);
    return m_global != nullptr;
}

QList<KeyboardShortcutEvent> KeyboardShortcutMonitor::getActiveShortcuts()
{
    const double now = clock();
    std::lock_guard lock(m_lock);
    // A caption pressed at 10.0 is still returned at 11.9 and dropped at 12.0.
    m_active.removeIf([now](const KeyboardShortcutEvent &e) { return e.timestamp + captionLifetime <= now; });
    return m_active;
}

void KeyboardShortcutMonitor::handleKey(unsigned modifiers, const QString &keyName, quint32 keyCode)
{
    // Shift alone does not make a shortcut: Shift is 1 and 1 & 14 is 0, while Shift with Control
    // is 3 and 3 & 14 is 2. Ordinary typing therefore leaves here before anything is stored.
    if (!(modifiers & (controlKey | altKey | superKey)) || keyName.isEmpty())
        return;
    KeyboardShortcutEvent event;
    event.modifiers = modifiers & (shiftKey | controlKey | altKey | superKey);
    event.displayText = formatShortcut(event.modifiers, keyName);
    event.timestamp = clock();
    event.keyCode = keyCode;
    {
        // Checked under the lock, so a press already under way when monitoring stops cannot land
        // in the list that was just cleared.
        std::lock_guard lock(m_lock);
        if (!m_monitoring)
            return;
        // A repeat of the same caption replaces the earlier one: it moves to the newest place with
        // a fresh time, so a held key that repeats fills one slot and not all three.
        m_active.removeIf([&](const KeyboardShortcutEvent &e) { return e.displayText == event.displayText; });
        m_active.append(event);
        while (m_active.size() > maxCaptions)
            m_active.removeFirst();
    }
    // Emitted after the lock is released, so a directly connected slot may call getActiveShortcuts
    // without deadlocking.
    Q_EMIT shortcutCaptured(event);
}

QString KeyboardShortcutMonitor::formatShortcut(unsigned modifiers, const QString &keyName)
{
    QString text;
    if (modifiers & controlKey)
        text += u'⌃';
    if (modifiers & altKey)
        text += u'⌥';
    if (modifiers & shiftKey)
        text += u'⇧';
    if (modifiers & superKey)
        text += u'⌘';
    return text + keyName;
}

// Only observes: the base implementation returns false, so the key still reaches its window.
bool KeyboardShortcutMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Windows only: a key event also travels through the widgets below them.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers qt = key->modifiers();
        unsigned mods = 0;
        if (qt & Qt::ShiftModifier)
            mods |= shiftKey;
        if (qt & Qt::ControlModifier)
            mods |= controlKey;
        if (qt & Qt::AltModifier)
            mods |= altKey;
        if (qt & Qt::MetaModifier)
            mods |= superKey;
        const QString name = keyNameForQtKey(key->key(), qt & Qt::KeypadModifier);
        // The same test handleKey makes, repeated so that a line is printed only for presses that
        // have a caption.
        const bool shortcut = (mods & (controlKey | altKey | superKey)) && !name.isEmpty();
        handleKey(mods, name, key->nativeScanCode());
        if (shortcut)
            printDiagnostic(lcRecording, QString::asprintf("⌨️ Captured: %s", qPrintable(formatShortcut(mods, name))));
    }
    return QObject::eventFilter(watched, event);
}

QString keyNameForQtKey(int key, bool keypad)
{
    if (keypad)
        return {};
    // Qt's codes for these keys equal their character codes, so the code converts straight to the
    // caption.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QChar(char16_t(key));
    // The F keys are numbered in sequence: F5 lies 4 above F1, which gives 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_Minus: return QStringLiteral("-");
    case Qt::Key_BracketRight: return QStringLiteral("]");
    case Qt::Key_BracketLeft: return QStringLiteral("[");
    case Qt::Key_Apostrophe: return QStringLiteral("'");
    case Qt::Key_Semicolon: return QStringLiteral(";");
    case Qt::Key_Backslash: return QStringLiteral("\\");
    case Qt::Key_Comma: return QStringLiteral(",");
    case Qt::Key_Slash: return QStringLiteral("/");
    case Qt::Key_Period: return QStringLiteral(".");
    case Qt::Key_QuoteLeft: return QStringLiteral("`");
    case Qt::Key_Return: return QStringLiteral("Return");
    // Qt reports Shift+Tab as Backtab; both get one name, since the caption already shows Shift.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QStringLiteral("Tab");
    case Qt::Key_Space: return QStringLiteral("Space");
    // Backspace is captioned Delete, so the key Qt calls Delete needs its own caption, Fwd Delete.
    case Qt::Key_Backspace: return QStringLiteral("Delete");
    case Qt::Key_Escape: return QStringLiteral("Esc");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_PageUp: return QStringLiteral("Page Up");
    case Qt::Key_Delete: return QStringLiteral("Fwd Delete");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_PageDown: return QStringLiteral("Page Down");
    case Qt::Key_Left: return QStringLiteral("Left");
    case Qt::Key_Right: return QStringLiteral("Right");
    case Qt::Key_Down: return QStringLiteral("Down");
    case Qt::Key_Up: return QStringLiteral("Up");
    default: return {};
    }
}

} // namespace Pemrox
