#include "commands/FocusManager.h"

#include <QKeyEvent>
#include <QTimer>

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

void FocusManager::setFocus(const FocusableComponent &component, std::optional<FocusKeyHandler> handler)
{
    if (component == m_currentFocus) {
        if (handler)
            m_currentKeyHandler = std::move(handler);
        return;
    }
    m_previousFocus = m_currentFocus;
    m_currentFocus = component;
    // A handler of the old owner never survives a change of owner.
    m_currentKeyHandler = std::move(handler);
    Q_EMIT currentFocusChanged(m_currentFocus);
    Q_EMIT focusChanged(component);
}

void FocusManager::releaseToInput()
{
    m_currentKeyHandler.reset();
    setFocus(FocusableComponent::input());
    Q_EMIT inputRequested();
}

bool FocusManager::isResultViewFocused() const
{
    const auto kind = m_currentFocus.kind();
    return kind != FocusableComponent::Kind::input && kind != FocusableComponent::Kind::suggestions;
}

bool FocusManager::routeKeyEvent(const QKeyEvent &event) const
{
    if (!isResultViewFocused() || !m_currentKeyHandler || !*m_currentKeyHandler)
        return false;
    // A copy: the handler may release the keyboard and so drop itself.
    const FocusKeyHandler handler = *m_currentKeyHandler;
    return handler(event);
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
    if (tapCount == 1)
        m_focusManager->setFocus(m_component, m_keyHandler);
}

void FocusableViewModifier::appeared()
{
    if (!m_autoFocus)
        return;
    // The claim keeps the component and handler of this moment; the timer is
    // this object's, so a claim never outlives the view that scheduled it.
    QTimer::singleShot(autoFocusDelayMs, this,
                       [this, component = m_component, handler = m_keyHandler] {
                           m_focusManager->setFocus(component, handler);
                       });
}

void FocusableViewModifier::disappeared()
{
    if (m_focusManager->currentFocus() == m_component)
        m_focusManager->releaseToInput();
}

bool FocusableViewModifier::showsRing() const
{
    return m_focusManager->currentFocus() == m_component;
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
