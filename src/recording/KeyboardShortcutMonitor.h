#pragma once

#include "recording/FrameCompositor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace Pemrox {

// Modifier bits of a shortcut; captions show them as ⌃ ⌥ ⇧ ⌘ (Super is ⌘,
// Alt is ⌥).
enum ShortcutModifier : unsigned { shiftKey = 1, controlKey = 2, altKey = 4, superKey = 8 };

// The process-wide listener behind the shortcut captions of a recording.
// While monitoring it hears key presses of every application (XInput 2) or,
// where that is not available, of this application only; it keeps a press
// only when Control, Alt or Super is held and only as its caption text, at
// most three of them for two seconds. Start and stop on the main thread;
// getActiveShortcuts from any thread.
class KeyboardShortcutMonitor final : public QObject
{
    Q_OBJECT

public:
    static constexpr double captionLifetime = 2.0;
    static constexpr int maxCaptions = 3;

    // A source of key presses outside the application; null with a reason
    // when none can be had. The handler may run on any thread.
    using KeyHandler = std::function<void(unsigned modifiers, const QString &keyName, quint32 keyCode)>;
    using GlobalSource = std::function<std::shared_ptr<void>(KeyHandler, QString *error)>;

    KeyboardShortcutMonitor();
    ~KeyboardShortcutMonitor() override;
    static KeyboardShortcutMonitor &shared();

    void startMonitoring();
    // Safe also when not monitoring and from another thread.
    void stopMonitoring();
    bool isMonitoring() const;
    // True while the global source (not only the in-app one) listens.
    bool isListeningGlobally() const;

    // The captions younger than two seconds, oldest first; older ones are dropped.
    QList<KeyboardShortcutEvent> getActiveShortcuts();

    // One key press; ignored without Control, Alt or Super or without a key name.
    void handleKey(unsigned modifiers, const QString &keyName, quint32 keyCode);

    // ⌃⌥⇧⌘ in that order, then the key name: ⌃⇧Tab.
    static QString formatShortcut(unsigned modifiers, const QString &keyName);

    // Seconds since 1970 by default; the compositor reads captions on this clock.
    std::function<double()> clock;
    // Default: XInput 2 raw key events.
    GlobalSource globalSource;

Q_SIGNALS:
    // Every accepted press, after the list was updated (from the thread it came on).
    void shortcutCaptured(const Pemrox::KeyboardShortcutEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    mutable std::mutex m_lock;
    bool m_monitoring = false;
    bool m_local = false; // the in-app filter is installed
    std::shared_ptr<void> m_global;
    QList<KeyboardShortcutEvent> m_active;
};

// The caption name of a Qt key of the main keyboard block; empty for keys
// without one (modifiers, keypad, F13 and above).
QString keyNameForQtKey(int key, bool keypad);

} // namespace Pemrox
