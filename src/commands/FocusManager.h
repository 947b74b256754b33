#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;

namespace Pemrox {

// A part of the window that can own the keyboard. Two values are equal when
// they are the same kind; two custom values only when their names are equal.
class FocusableComponent
{
public:
    enum class Kind { custom, input, processList, fileList, grepResults, findResults, fileViewer, suggestions };

    FocusableComponent() = default;
    static FocusableComponent custom(const QString &identifier) { return FocusableComponent(Kind::custom, identifier); }
    static FocusableComponent input() { return FocusableComponent(Kind::input); }
    static FocusableComponent processList() { return FocusableComponent(Kind::processList); }
    static FocusableComponent fileList() { return FocusableComponent(Kind::fileList); }
    static FocusableComponent grepResults() { return FocusableComponent(Kind::grepResults); }
    static FocusableComponent findResults() { return FocusableComponent(Kind::findResults); }
    static FocusableComponent fileViewer() { return FocusableComponent(Kind::fileViewer); }
    static FocusableComponent suggestions() { return FocusableComponent(Kind::suggestions); }

    Kind kind() const { return m_kind; }
    // The name of a custom component; empty for the others.
    QString identifier() const { return m_identifier; }

    bool operator==(const FocusableComponent &other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::custom || m_identifier == other.m_identifier);
    }

private:
    explicit FocusableComponent(Kind kind, const QString &identifier = {})
        : m_kind(kind)
        , m_identifier(identifier)
    {
    }

    Kind m_kind = Kind::input;
    QString m_identifier;
};

// Sees a key before anything else while its component owns the keyboard;
// true means the key was consumed.
using FocusKeyHandler = std::function<bool(const QKeyEvent &)>;

// The input bar of a tab as the focus manager reaches it.
struct FocusInputTarget
{
    // Gives the line the window's keyboard.
    std::function<void()> takeKeyboard;
    // A key typed for the line (kept while a command runs, as typed keys are).
    std::function<void(const QKeyEvent &)> deliverKey;
    // The line is empty and nothing was typed since the last command started.
    std::function<bool()> isUntouched;
};

// The one owner of the window's keyboard: which component holds it, which
// key handler sees keys first and which tab's input bar gets it back.
//
// The rules every view follows: the input bar has the keyboard unless the
// user activated a card (a click on it, or its navigation key from the
// input). Keys reach a card only through its handler here, never through the
// toolkit's own focus. A click on the input bar, Escape, or typed text that
// the card does not handle gives the keyboard back, and that text goes on to
// the input bar. A lone modifier moves nothing. A card claims the keyboard
// by itself only where it is made to (claimOnAppear), and then only while
// the input bar is untouched. One owner at a time: the component and the
// object that claimed it. The app uses shared(); tests construct their own.
class FocusManager final : public QObject
{
    Q_OBJECT

public:
    explicit FocusManager(QObject *parent = nullptr);

    static FocusManager &shared();

    FocusableComponent currentFocus() const { return m_currentFocus; }
    FocusableComponent previousFocus() const { return m_previousFocus; }
    // The object that claimed the current focus; null for the input and for
    // claims made without one.
    const QObject *owner() const { return m_owner; }
    const std::optional<FocusKeyHandler> &currentKeyHandler() const { return m_currentKeyHandler; }
    void setCurrentKeyHandler(std::optional<FocusKeyHandler> handler) { m_currentKeyHandler = std::move(handler); }

    // The same owner (component and object) keeps its focus (a given handler
    // replaces the old one); a new owner gets the given handler or none, and
    // focusChanged is sent.
    void setFocus(const FocusableComponent &component, std::optional<FocusKeyHandler> handler = std::nullopt,
                  const QObject *owner = nullptr);
    // Drops the handler, then gives the keyboard to the input bar.
    void releaseToInput();
    // Counts the changes of owner: a request made before a card claimed the
    // keyboard can tell that it is out of date.
    quint64 changeCount() const { return m_changeCount; }
    // True while this component, claimed by this object, owns the keyboard.
    bool isHeldBy(const FocusableComponent &component, const QObject *owner) const;

    // Any owner but the input bar and the suggestion popup.
    bool isResultViewFocused() const;

    // The first stop of a key: the focused result view's handler, when one is
    // installed. True when the key was consumed (by the handler, or as typed
    // text the card does not take, which goes on to the input bar);
    // otherwise shortcuts come next. ownerEditing says that a text field of
    // the owning card has the toolkit's focus, so typed text is its own.
    bool routeKeyEvent(const QKeyEvent &event, bool ownerEditing = false);
    // A key that nothing took and that no widget able to take keys holds:
    // the input bar gets it (and the keyboard). False while a card owns it.
    bool deliverStrayKey(const QKeyEvent &event);

    // Input bars say which tab they serve; the active tab's one gets the keyboard back.
    void registerInput(const QObject *tab, QObject *bar, FocusInputTarget target);
    void unregisterInput(QObject *bar);
    // A new active tab: its input bar gets the keyboard.
    void setActiveTab(const QObject *tab);
    const QObject *activeTab() const { return m_activeTab.data(); }
    // The bar that gets the keyboard back: the active tab's, else the last one that asked.
    QObject *inputBar() const;
    bool isInputUntouched() const;

    // The input bar saw a key typed for the line.
    void noteTypedForInput();
    // A card that appears may claim the keyboard: no card holds it, the input
    // bar is untouched and nothing was typed for the line since the card's
    // entry was written (milliseconds since 1970).
    bool mayClaimOnAppear(qint64 entryWrittenMs) const;

    // True the first time a key is asked for: a card that claims the keyboard
    // on appearing does so once for its entry, not again when its row is rebuilt.
    bool isFirstAutoClaim(const QString &key);

    // Letters, digits, punctuation and space, with or without Shift.
    static bool isTypedText(const QKeyEvent &event);
    static bool isModifierKey(int key);

Q_SIGNALS:
    void currentFocusChanged(const Pemrox::FocusableComponent &focus);
    void focusChanged(const Pemrox::FocusableComponent &focus);
    // The keyboard was given back to the input bar, also when it already owned it.
    void inputRequested();

private:
    struct Input
    {
        const QObject *tab = nullptr;
        QPointer<QObject> bar;
        FocusInputTarget target;
    };
    const Input *currentInput() const;
    void giveKeyboardToInput();

    FocusableComponent m_currentFocus = FocusableComponent::input();
    FocusableComponent m_previousFocus = FocusableComponent::input();
    QPointer<const QObject> m_owner;
    quint64 m_changeCount = 0;
    qint64 m_lastTypedMs = 0;
    std::optional<FocusKeyHandler> m_currentKeyHandler;
    std::vector<Input> m_inputs; // the last one to ask is last
    QSet<QString> m_autoClaimed;
    QPointer<const QObject> m_activeTab;
};

// What a focusable view does with the focus manager, without the drawing: a
// tap claims the keyboard, appearing claims it 0.1 s later when autoFocus is
// set (unless the input bar was touched or another card holds it),
// disappearing gives it back when this view still owns it, and the ring
// shows while it owns it. Its parent is the view it serves, and the owner of
// its claims; a pending claim dies with it or with its disappearing.
class FocusableViewModifier final : public QObject
{
    Q_OBJECT

public:
    FocusableViewModifier(FocusableComponent component, FocusKeyHandler keyHandler, bool autoFocus,
                          FocusManager &focusManager = FocusManager::shared(), QObject *parent = nullptr);

    static constexpr int autoFocusDelayMs = 100;
    static constexpr qreal ringCornerRadius = 8;
    static constexpr qreal ringLineWidth = 2;

    void tapped(int tapCount = 1);
    void appeared();
    void disappeared();

    bool showsRing() const;
    // The ring's stroke: the accent at half opacity while focused, else clear.
    QColor ringColor(const QColor &accent) const;

private:
    FocusableComponent m_component;
    FocusKeyHandler m_keyHandler;
    bool m_autoFocus = false;
    bool m_pendingClaim = false;
    FocusManager *m_focusManager = nullptr;
};

} // namespace Pemrox

Q_DECLARE_METATYPE(Pemrox::FocusableComponent)
