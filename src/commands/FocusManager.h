#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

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

// The window-wide owner of the keyboard: which component holds it and which
// key handler sees keys first. Views claim the keyboard through setFocus and
// give it back with releaseToInput; the window's key monitor asks
// routeKeyEvent first, and a tab's Escape asks isResultViewFocused. The app
// uses shared(); tests construct their own.
class FocusManager final : public QObject
{
    Q_OBJECT

public:
    explicit FocusManager(QObject *parent = nullptr);

    static FocusManager &shared();

    FocusableComponent currentFocus() const { return m_currentFocus; }
    FocusableComponent previousFocus() const { return m_previousFocus; }
    const std::optional<FocusKeyHandler> &currentKeyHandler() const { return m_currentKeyHandler; }
    void setCurrentKeyHandler(std::optional<FocusKeyHandler> handler) { m_currentKeyHandler = std::move(handler); }

    // The same owner keeps its focus (a given handler replaces the old one);
    // a new owner gets the given handler or none, and focusChanged is sent.
    void setFocus(const FocusableComponent &component, std::optional<FocusKeyHandler> handler = std::nullopt);
    // Drops the handler, then gives the keyboard to the input bar.
    void releaseToInput();

    // Any owner but the input bar and the suggestion popup.
    bool isResultViewFocused() const;

    // The first stop of a key: the focused result view's handler, when one is
    // installed. True when it consumed the key; otherwise shortcuts come next.
    bool routeKeyEvent(const QKeyEvent &event) const;

Q_SIGNALS:
    void currentFocusChanged(const Pemrox::FocusableComponent &focus);
    void focusChanged(const Pemrox::FocusableComponent &focus);
    // The keyboard was given back to the input bar, also when it already owned it.
    void inputRequested();

private:
    FocusableComponent m_currentFocus = FocusableComponent::input();
    FocusableComponent m_previousFocus = FocusableComponent::input();
    std::optional<FocusKeyHandler> m_currentKeyHandler;
};

// What a focusable view does with the focus manager, without the drawing: a
// tap claims the keyboard, appearing claims it 0.1 s later when autoFocus is
// set, disappearing gives it back when this component still owns it, and the
// ring shows while it owns it. Owned by the view it serves; a pending claim
// dies with it.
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
    FocusManager *m_focusManager = nullptr;
};

} // namespace Pemrox

Q_DECLARE_METATYPE(Pemrox::FocusableComponent)
