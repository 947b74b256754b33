/*
 * Weighs the toolkit's focus widget against the owner that FocusManager names to settle where a
 * key goes. The manager gets a key before the shortcuts, along with whether its owner is being
 * edited, and again after them if the focused widget would not use it. Apart from the property on
 * marked widgets nothing is stored, so every call judges the focus as it stands.
 */
#include "views/transcript/KeyboardRouting.h"

#include "commands/FocusManager.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

namespace Pemrox {

namespace {

constexpr char takesKeysProperty[] = "pemroxTakesKeys";

bool isEditableText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    return false;
}

// The toolkit's focus is in an editable field of the card that owns the keyboard.
bool ownerIsEditing(const FocusManager &focus)
{
    const auto *owner = qobject_cast<const QWidget *>(focus.owner());
    QWidget *focused = QApplication::focusWidget();
    // isAncestorOf is false for the widget itself, so an owner that is the field needs its own
    // comparison.
    return owner && focused && isEditableText(focused) && (owner == focused || owner->isAncestorOf(focused));
}

} // namespace

void markTakesKeys(QWidget *widget)
{
    widget->setProperty(takesKeysProperty, true);
}

bool takesKeys(const QWidget *widget)
{
    if (!widget)
        return false;
    return isEditableText(widget) || widget->property(takesKeysProperty).toBool();
}

bool routeKeyBeforeShortcuts(FocusManager &focus, const QKeyEvent &event)
{
    return focus.routeKeyEvent(event, ownerIsEditing(focus));
}

bool routeKeyAfterShortcuts(FocusManager &focus, const QKeyEvent &event)
{
    // A key that is headed nowhere (no window of ours has the keyboard) is
    // not ours to deliver.
    QWidget *focused = QApplication::focusWidget();
    // A hidden widget can still hold the focus; its key counts as stray even when it is marked.
    if (!focused || (focused->isVisible() && takesKeys(focused)))
        return false;
    return focus.deliverStrayKey(event);
}

void keepKeyboardAfterClick(FocusManager &focus)
{
    if (focus.isResultViewFocused())
        return;
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused->isVisible() && takesKeys(focused))
        return;
    focus.releaseToInput();
}

void releaseIfScrolledAway(FocusManager &focus, const QWidget *viewport)
{
    if (!focus.isResultViewFocused())
        return;
    const auto *owner = qobject_cast<const QWidget *>(focus.owner());
    if (!owner || !viewport->isAncestorOf(owner))
        return;
    // mapTo needs the viewport among the owner's ancestors, which the check above ensures. An
    // owner 100 high at y -100 ends at -1 and is released; at -99 one row still shows and it keeps
    // the keyboard.
    const QRect shown(owner->mapTo(viewport, QPoint()), owner->size());
    if (!viewport->rect().intersects(shown))
        focus.releaseToInput();
}

} // namespace Pemrox
