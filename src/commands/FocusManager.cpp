/*
 * Decides which component gets the keys: the input line, the suggestions or a result card.
 * FocusManager holds the current component, its owner and an optional key handler; routeKeyEvent
 * offers a key to that handler first and sends unclaimed text to the input line, taking the focus
 * back on the way. Input bars register callbacks per tab, and currentInput picks the one to use.
 * FocusableViewModifier connects one view to this: it claims the focus on a tap or shortly after
 * appearing, and gives it back when the view disappears.
 */
#include "commands/FocusManager.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QTimer>

#include <utility>

namespace Pemrox {

FocusManager::FocusManager(QObject *parent)
    : QObject(parent)
{
}

FocusManager &FocusManager::shared()
{
    static FocusManager *instance = new FocusManager;
    return *instance;
}

void FocusManager::setFocus(const FocusableComponent &component, std::optional<FocusKeyHandler> handler,
                            const QObject *owner)
{
    // The same holder asking again is not a change: no signal is sent and the count stays. A
    // handler passed along replaces the old one; without one, the old handler stays.
    if (component == m_currentFocus && owner == m_owner.data()) {
        if (handler)
            m_currentKeyHandler = std::move(handler);
        return;
    }
    ++m_changeCount;
    m_previousFocus = m_currentFocus;
    m_currentFocus = component;
    // The input line is held without an owner, so a later request for it matches whatever owner
    // the last caller passed only when that is null.
    m_owner = component.kind() == FocusableComponent::Kind::input ? nullptr : owner;
    // A handler of the old owner never survives a change of owner.
    m_currentKeyHandler = std::move(handler);
    // Both signals come after the state is complete, so a slot sees the new focus, owner and
    // handler.
    Q_EMIT currentFocusChanged(m_currentFocus);
    Q_EMIT focusChanged(component);
}

void FocusManager::releaseToInput()
{
    // Needed when the input already has the focus: setFocus then returns early and would keep the
    // old handler.
    m_currentKeyHandler.reset();
    setFocus(FocusableComponent::input());
    giveKeyboardToInput();
    Q_EMIT inputRequested();
}

bool FocusManager::isHeldBy(const FocusableComponent &component, const QObject *owner) const
{
    return m_currentFocus == component && m_owner.data() == owner;
}

bool FocusManager::isResultViewFocused() const
{
    const auto kind = m_currentFocus.kind();
    // Suggestions count with the input line, since typing goes on there while they show.
    return kind != FocusableComponent::Kind::input && kind != FocusableComponent::Kind::suggestions;
}

void FocusManager::noteTypedForInput()
{
    m_lastTypedMs = QDateTime::currentMSecsSinceEpoch();
}

bool FocusManager::mayClaimOnAppear(qint64 entryWrittenMs) const
{
    // Typing at or after the entry's time blocks the claim: for an entry written at 5000 ms, a key
    // at 4999 ms allows it and one at 5000 ms does not.
    return !isResultViewFocused() && isInputUntouched() && m_lastTypedMs < entryWrittenMs;
}

bool FocusManager::isFirstAutoClaim(const QString &key)
{
    // An empty key cannot be remembered, so it counts as first each time; a known key gives false.
    if (key.isEmpty() || m_autoClaimed.contains(key))
        return key.isEmpty();
    m_autoClaimed.insert(key);
    return true;
}

bool FocusManager::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool FocusManager::isTypedText(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // Return, Tab and Escape carry control characters or no text, so they do not count as typed
    // text.
    return !text.isEmpty() && text.front().isPrint();
}

bool FocusManager::routeKeyEvent(const QKeyEvent &event, bool ownerEditing)
{
    // A lone modifier changes the next key; it never moves the keyboard.
    if (isModifierKey(event.key()) || !isResultViewFocused())
        return false;
    if (m_currentKeyHandler && *m_currentKeyHandler) {
        // A copy: the handler may release the keyboard and so drop itself.
        const FocusKeyHandler handler = *m_currentKeyHandler;
        if (handler(event))
            return true;
    }
    // The focus is tested again because the handler may have released it and still returned false.
    // In that case the text goes on to the input line even if the owner was editing.
    if (!isTypedText(event) || (ownerEditing && isResultViewFocused()))
        return false;
    // Text the card does not take was typed for the command line.
    if (isResultViewFocused())
        releaseToInput();
    if (const Input *input = currentInput(); input && input->target.deliverKey)
        input->target.deliverKey(event);
    // Typed text that gets this far counts as handled, even when no input could take it.
    return true;
}

bool FocusManager::deliverStrayKey(const QKeyEvent &event)
{
    // Complements routeKeyEvent: this one acts only while no result card has the focus, and passes
    // on any key but a lone modifier, not just text.
    if (isModifierKey(event.key()) || isResultViewFocused())
        return false;
    const Input *input = currentInput();
    if (!input || !input->target.deliverKey)
        return false;
    input->target.deliverKey(event);
    return true;
}

void FocusManager::registerInput(const QObject *tab, QObject *bar, FocusInputTarget target)
{
    // Registering a bar again replaces its entry and moves it to the end, which matters for the
    // fallback in currentInput.
    unregisterInput(bar);
    m_inputs.push_back({tab, bar, std::move(target)});
}

void FocusManager::unregisterInput(QObject *bar)
{
    // Entries whose bar has been destroyed are swept out on the same pass.
    std::erase_if(m_inputs, [bar](const Input &input) { return !input.bar || input.bar == bar; });
}

void FocusManager::setActiveTab(const QObject *tab)
{
    // Set first, so that the release below gives the keyboard to the new tab's bar.
    m_activeTab = tab;
    releaseToInput();
}

const FocusManager::Input *FocusManager::currentInput() const
{
    const Input *last = nullptr;
    for (const Input &input : m_inputs) {
        if (!input.bar)
            continue;
        if (m_activeTab && input.tab == m_activeTab.data())
            return &input;
        last = &input;
    }
    // With an active tab that has no live bar the result is null, so keys never land in another
    // tab. Without an active tab, the live bar registered last is used.
    return m_activeTab ? nullptr : last;
}

QObject *FocusManager::inputBar() const
{
    const Input *input = currentInput();
    return input ? input->bar.data() : nullptr;
}

bool FocusManager::isInputUntouched() const
{
    const Input *input = currentInput();
    // No input, or one without the callback, counts as untouched and so does not block a claim.
    return !input || !input->target.isUntouched || input->target.isUntouched();
}

void FocusManager::giveKeyboardToInput()
{
    if (const Input *input = currentInput(); input && input->target.takeKeyboard)
        input->target.takeKeyboard();
}

FocusableViewModifier::FocusableViewModifier(FocusableComponent component, FocusKeyHandler keyHandler, bool autoFocus,
                                             FocusManager &focusManager, QObject *parent)
    : QObject(parent)
    , m_component(std::move(component))
    , m_keyHandler(std::move(keyHandler))
    , m_autoFocus(autoFocus)
    , m_focusManager(&focusManager)
{
}

void FocusableViewModifier::tapped(int tapCount)
{
    // Only a single tap claims; other counts are left alone. The parent serves as owner here, in
    // the delayed claim and in the checks below, so it must stay the same for them to match.
    if (tapCount == 1)
        m_focusManager->setFocus(m_component, m_keyHandler, parent());
}

void FocusableViewModifier::appeared()
{
    if (!m_autoFocus)
        return;
    // The claim keeps the component and handler of this moment; the timer is
    // this object's, so a claim never outlives the view that scheduled it. It
    // is dropped when the view went away meanwhile, another card holds the
    // keyboard or the user typed for the line.
    m_pendingClaim = true;
    QTimer::singleShot(autoFocusDelayMs, this,
                       [this, component = m_component, handler = m_keyHandler] {
                           // Taking the flag lets two appearances within the delay lead to one
                           // claim at most.
                           if (!std::exchange(m_pendingClaim, false))
                               return;
                           if (m_focusManager->isResultViewFocused() || !m_focusManager->isInputUntouched())
                               return;
                           m_focusManager->setFocus(component, handler, parent());
                       });
}

void FocusableViewModifier::disappeared()
{
    m_pendingClaim = false;
    // Releases only what this view still holds; if another card took the focus meanwhile, it keeps
    // it.
    if (m_focusManager->isHeldBy(m_component, parent()))
        m_focusManager->releaseToInput();
}

bool FocusableViewModifier::showsRing() const
{
    return m_focusManager->isHeldBy(m_component, parent());
}

QColor FocusableViewModifier::ringColor(const QColor &accent) const
{
    if (!showsRing())
        return Qt::transparent;
    QColor color = accent;
    color.setAlphaF(0.5f);
    return color;
}

} // namespace Pemrox
