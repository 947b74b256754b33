/*
 * Runs the bar where commands are typed: a line edit that paints its own hint and blinking caret,
 * and the view around it that ties keys, focus and submits to the terminal view model. A key press
 * enters InputField::event(), may be taken by interceptKey, and otherwise reaches handleEvent(),
 * whose callbacks lead back into the bar. While a command runs the line is hidden, and a key view
 * behind the bar answers Ctrl+C and stores other keys in m_typeAhead, to be replayed in order once
 * holdsKeys() is false. Edits go to the view model through textEdited and its own changes return
 * through currentInputChanged.
 */
#include "views/input/BottomInputView.h"

#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "terminal/TerminalViewModel.h"
#include "platform/WindowPixels.h"
#include "views/transcript/KeyboardRouting.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QRawFont>
#include <QScopedValueRollback>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Pemrox {

namespace {

QFont monospaced(qreal pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

// Strips spaces and tabs only, so a line break at either end stays. "  ls \t" has from at 2 and to
// at 4 and gives "ls"; a text of blanks alone ends with from == to and gives an empty string.
QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

// The form #AARRGGBB keeps the alpha, which the half-clear hint colours of applyTheme() depend on.
QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

// The application's style with the line borderless and clear, its size that
// of its text alone, and the toolkit's caret of no width (the line draws its own).
class LineStyle final : public QProxyStyle
{
public:
    // A proxy style takes ownership of its base, so a fresh style of the same name is created
    // instead of handing over the application's own. The caret width is read through QProxyStyle
    // explicitly, because the override below answers 0.
    LineStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
        , m_cursorWidth(QProxyStyle::pixelMetric(PM_TextCursorWidth))
    {
    }

    int caretWidth() const { return m_cursorWidth; }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_TextCursorWidth ? 0 : QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_PanelLineEdit)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        return type == CT_LineEdit ? size : QProxyStyle::sizeFromContents(type, option, size, widget);
    }

private:
    int m_cursorWidth;
};

// One style serves every line, since setStyle() does not take ownership. The application deletes
// it as its parent; the QPointer is then null, and a later call builds a new one instead of
// returning a dangling pointer.
LineStyle *lineStyle()
{
    static QPointer<LineStyle> style;
    if (!style) {
        style = new LineStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

InputField::InputField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyle(lineStyle());
}

// Defined where WindowPixels is a complete type, which deleting the object held by m_windowPixels
// needs.
InputField::~InputField() = default;

void InputField::setHint(const QString &text)
{
    m_hint = text;
    // A default QSize is invalid and equals no widget's size, so the next paint that shows the
    // hint lays it out again.
    m_hintSize = {};
    update();
}

// The rectangle the text line takes inside the widget, centred in height with an odd spare pixel
// going above: contents 20 high and a line of 17 give an offset of (20 - 17 + 1) / 2 = 2.
QRect InputField::hintLine() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    constexpr int horizontalMargin = 2; // the toolkit's, either side of the text
    const int lineHeight = fontMetrics().height();
    return {contents.x() + horizontalMargin, contents.y() + (contents.height() - lineHeight + 1) / 2,
            contents.width() - 2 * horizontalMargin, lineHeight};
}

// Lays the hint out once and remembers the size and font it was made for; paintEvent() calls this
// again when either differs. Each glyph is also kept as a run of its own with its ink rectangle,
// so that a narrow repaint can draw just the glyphs it touches.
void InputField::layOutHint()
{
    m_hintLine = hintLine();
    m_hintSize = size();
    m_hintFont = font();
    // Laid out as a static text would be: leading included, one line.
    QTextLayout layout(fontMetrics().elidedText(m_hint, Qt::ElideRight, m_hintLine.width()), font());
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    // Far wider than the hint, which is already elided to fit, so the single line created takes
    // the whole text without wrapping.
    line.setLineWidth(INT_MAX / 256);
    line.setPosition(QPointF(0, QFontMetricsF(font()).leading()));
    layout.endLayout();
    m_hintShown.clear();
    // Holds until one glyph's ink leaves the line. When it ends up false, paintEvent() sets a
    // clip; otherwise it saves that step.
    m_hintInkInLine = true;
    const QRectF within(QPointF(), m_hintLine.size());
    for (const QGlyphRun &glyphs : layout.glyphRuns()) {
        HintRun run{glyphs, {}, {}};
        const QRawFont font = glyphs.rawFont();
        const QList<quint32> indexes = glyphs.glyphIndexes();
        const QList<QPointF> positions = glyphs.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            QGlyphRun one = glyphs;
            one.setGlyphIndexes({indexes[i]});
            one.setPositions({positions[i]});
            run.each.push_back(std::move(one));
            // The font gives the ink relative to the glyph's origin; moving it by the glyph's
            // position brings it into the coordinates of the line, the same ones as within.
            run.ink.push_back(font.boundingRect(indexes[i]).translated(positions[i]));
            // A blank has no ink to stray; the smoothed edge of a glyph may take a pixel more.
            const QRectF &ink = run.ink.back();
            m_hintInkInLine = m_hintInkInLine && (ink.isEmpty() || within.contains(ink.adjusted(-1, -1, 1, 1)));
        }
        m_hintShown.push_back(std::move(run));
    }
}

// Paints in a fixed order: hint, the toolkit's text, then the caret. The column under the caret is
// saved between the last two, when it holds everything but the caret.
void InputField::paintEvent(QPaintEvent *event)
{
    if (!m_hint.isEmpty() && text().isEmpty() && !m_composing) {
        if (size() != m_hintSize || font() != m_hintFont)
            layOutHint();
        // In widget coordinates. It is moved to the line's own origin further down, before being
        // compared with the ink rectangles.
        const QRect dirty = m_hintLine.intersected(event->rect());
        if (!dirty.isEmpty()) {
            QPainter painter(this);
            // Ink beyond the line is cut where the toolkit's placeholder would be.
            if (!m_hintInkInLine)
                painter.setClipRect(dirty);
            painter.setPen(palette().placeholderText().color());
            // The blink repaints a few pixels: only the glyphs there are drawn.
            const QRectF within = QRectF(dirty.translated(-m_hintLine.topLeft())).adjusted(-1, -1, 1, 1);
            for (const HintRun &run : m_hintShown) {
                // A blank glyph has no ink to draw.
                const auto drawn = [&](const QRectF &ink) { return !ink.isEmpty() && ink.intersects(within); };
                const auto blankOrDrawn = [&](const QRectF &ink) { return ink.isEmpty() || drawn(ink); };
                // When the repaint touches all the ink of a run, one call draws it whole;
                // otherwise its glyphs are tested and drawn one by one.
                if (std::all_of(run.ink.cbegin(), run.ink.cend(), blankOrDrawn)) {
                    painter.drawGlyphRun(m_hintLine.topLeft(), run.glyphs);
                    continue;
                }
                for (std::size_t i = 0; i < run.ink.size(); ++i) {
                    if (drawn(run.ink[i]))
                        painter.drawGlyphRun(m_hintLine.topLeft(), run.each[i]);
                }
            }
        }
    }
    // The text over the hint, unless only the caret's column of an empty line is repainted.
    const bool onlyCaret = text().isEmpty() && !m_composing && !m_caret.isEmpty() && m_caret.contains(event->rect());
    if (!onlyCaret)
        QLineEdit::paintEvent(event);
    // The caret where the toolkit draws its own, inverting what is under it.
    const QRect edge = cursorRect();
    // cursorRect() leaves room on both sides of the stroke, so with edge.x() at 10 the caret
    // starts at 15. The width comes from lineStyle(), as the style metric itself reads 0 here.
    const QRect caret(edge.x() + 5, edge.y(), lineStyle()->caretWidth(), edge.height() - 1);
    const bool shown = isCaretShown() && caret.intersects(event->rect());
    // With the caret dark, unmoved and outside the painted region, the saved pictures still match
    // the line, so neither they nor m_caret need touching.
    if (!shown && caret == m_caret && !event->region().intersects(caret)
        && !event->region().intersects(m_caretBaseRect))
        return;
    QPainter painter(this);
    // Must come before the fill below: a column saved with the caret in it would leave the caret
    // visible in the dark half of the blink.
    keepCaretBase(caret, event->region(), painter.paintEngine()->paintDevice());
    m_caret = caret;
    if (shown) {
        // The operation inverts the pixels and ignores the brush's colour. An engine without it
        // gets a plain bar in the text colour.
        if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
            painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.fillRect(m_caret, palette().text());
    }
}

// Saves the caret's column as two pictures, without and with the caret, for blinkInPlace() to
// swap. If a check here fails after the old pictures were dropped, m_caretBase stays null and the
// blink falls back to a normal repaint.
void InputField::keepCaretBase(const QRect &caret, const QRegion &painted, const QPaintDevice *target)
{
    // A picture taken of the line leaves the window as it was.
    QBackingStore *store = window()->backingStore();
    if (!store || target != store->paintDevice())
        return;
    // A paint over the saved column or the new one makes the old pictures stale, so they go first,
    // even if no new ones can be taken below.
    if (painted.intersects(m_caretBaseRect) || painted.intersects(caret)) {
        m_caretBase = QImage();
        m_caretLit = QImage();
    }
    // Only a paint that covers the whole column.
    if (target->devType() != QInternal::Image || !(QRegion(caret) - painted).isEmpty())
        return;
    const auto *image = static_cast<const QImage *>(target);
    const qreal ratio = image->devicePixelRatio();
    // Only whole ratios are handled: at 1.25 the edge of a caret one point wide falls inside a
    // device pixel, and the column could not be cut out exactly.
    if (ratio < 1 || ratio != std::floor(ratio))
        return;
    const QPoint at = mapTo(window(), QPoint());
    const int scale = int(ratio);
    // From points to device pixels. With the line at (100, 700) in the window, the caret at (20,
    // 3) and a scale of 2, the copy starts at (240, 1406).
    const QRect pixels((at + caret.topLeft()) * scale, caret.size() * scale);
    if (!image->rect().contains(pixels))
        return;
    m_caretBase = image->copy(pixels);
    m_caretBase.setDevicePixelRatio(ratio);
    // Caret and line position are stored with the picture, so blinkInPlace() can tell when either
    // has moved since.
    m_caretBaseRect = caret;
    m_caretBaseAt = at;
    // The caret drawn over it as a paint draws it.
    m_caretLit = m_caretBase;
    // Painting detaches m_caretLit from the data it shares with m_caretBase, which stays without a
    // caret. The copy has the same pixel ratio, so the fill is given in points.
    QPainter painter(&m_caretLit);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(QRect(QPoint(), caret.size()), palette().text());
}

// Tells whether the line alone decides the pixels of an area. Drawing in place goes around the
// normal paint of overlapping widgets, so a visible widget above the caret, such as a list laid
// over the bar, would be drawn over.
bool InputField::aloneAt(const QRect &area) const
{
    if (!rect().contains(area))
        return false;
    for (const QObject *child : children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && !widget->isWindow() && widget->isVisible() && widget->geometry().intersects(area))
            return false;
    }
    // No later sibling of the line or of a parent covers the area, and every parent shows it whole.
    QRect within = area;
    for (const QWidget *widget = this; !widget->isWindow(); widget = widget->parentWidget()) {
        const QWidget *parent = widget->parentWidget();
        // An effect or a mask changes what the widget's pixels look like in the window, so the
        // saved column could differ from what belongs there.
        if (widget->graphicsEffect() || !widget->mask().isEmpty() || !parent)
            return false;
        // Moves the area into the parent's coordinates, in which the parent's rectangle and the
        // siblings' geometries are given.
        within.translate(widget->pos());
        if (!parent->rect().contains(within))
            return false;
        const QObjectList &siblings = parent->children();
        // children() is in stacking order, lowest first, so only the siblings after this widget
        // can lie on top of it.
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(widget)) + 1; i < siblings.size(); ++i) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings[i]);
            if (sibling && !sibling->isWindow() && sibling->isVisible() && sibling->geometry().intersects(within))
                return false;
        }
    }
    return true;
}

// Shows the other half of the blink by writing one saved picture over the caret's column. False
// means that nothing was drawn and timerEvent() has to repaint.
bool InputField::blinkInPlace()
{
    if (m_caretBase.isNull())
        return false;
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    // The pictures fit only the place and pixel ratio they were taken at. After a move, a scroll
    // of the text or a change of screen scale these checks fail, and the repaint that follows can
    // take new ones.
    if (!handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface
        || handle->devicePixelRatio() != m_caretBase.devicePixelRatio() || m_caret != m_caretBaseRect
        || mapTo(top, QPoint()) != m_caretBaseAt || !aloneAt(m_caret))
        return false;
    const QImage &column = isCaretShown() ? m_caretLit : m_caretBase;
    const QRect target = m_caret.translated(m_caretBaseAt);
    // The native window can be recreated under the same widget; its id then differs and the old
    // WindowPixels no longer belongs to it.
    if (!m_windowPixels || m_windowPixels->window() != handle->winId()) {
        m_windowPixels = std::make_unique<WindowPixels>(handle);
        // What the server shows of the window afresh comes from the backing store, whose column
        // is that of the last paint: it is painted again as it stands now.
        handle->installEventFilter(this);
    }
    if (m_windowPixels->isValid()) {
        // The position is given in device pixels, as the picture is: (120, 703) at a ratio of 2
        // becomes (240, 1406).
        m_windowPixels->put(target.topLeft() * int(column.devicePixelRatio()), column);
        return true;
    }
    QBackingStore *store = top->backingStore();
    if (!store)
        return false;
    // The second way: write into the backing store and flush only the caret's column to the
    // window.
    store->beginPaint(target);
    {
        QPainter painter(store->paintDevice());
        // Replaces the pixels, alpha included. The default mode would blend a half-clear column
        // with what is already there, and each blink would change the shade.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(target.topLeft(), column);
    }
    // The inner block has ended the painter by now; it must not be active on the store when
    // endPaint() is called.
    store->endPaint();
    store->flush(target);
    return true;
}

// Needed only when pixels go straight to the window. The other way updates the backing store as
// well, so an expose already finds the current caret there.
bool InputField::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && m_windowPixels && m_windowPixels->isValid()
        && watched == window()->windowHandle())
        update(m_caret);
    return QLineEdit::eventFilter(watched, event);
}

// The one test of whether the caret is lit, used by both the paint and the blink in place so that
// they agree. With text selected, the style decides.
bool InputField::isCaretShown() const
{
    if (!hasFocus() || isReadOnly() || !m_blinkOn || m_caretHiddenByInputMethod)
        return false;
    if (!hasSelectedText())
        return true;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this);
}

// The flash time covers a full on and off cycle, so 1000 ms gives a timer of 500 ms. Below 2 the
// half would be 0 and the timer would fire without pause; it is stopped instead and the caret
// stays lit.
void InputField::restartBlink()
{
    m_blinkOn = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (flashTime >= 2)
        m_blink.start(flashTime / 2, this);
    else
        m_blink.stop();
    update(m_caret);
}

void InputField::focusInEvent(QFocusEvent *event)
{
    // What the toolkit's line does on focus, but for starting its own blink.
    const Qt::FocusReason reason = event->reason();
    // Only keyboard navigation selects the text. focusField() passes Qt::OtherFocusReason, so a
    // half-typed command is not selected and the next key cannot replace it.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        if (!hasSelectedText())
            selectAll();
        else
            updateMicroFocus();
    } else if (reason == Qt::MouseFocusReason) {
        updateMicroFocus();
    }
    QWidget::focusInEvent(event);
    restartBlink();
}

void InputField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_blink.stop();
    m_blinkOn = false;
    update(m_caret);
}

// Timers other than the blink's belong to the toolkit's line and are passed on. While the line is
// hidden or its updates are off, the phase still flips but nothing is drawn.
void InputField::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId()) {
        QLineEdit::timerEvent(event);
        return;
    }
    m_blinkOn = !m_blinkOn;
    // Painted now rather than on the next turn of the event loop.
    if (isVisible() && updatesEnabled() && !blinkInPlace())
        repaint(m_caret);
}

void InputField::inputMethodEvent(QInputMethodEvent *event)
{
    // Set before the base class handles the event, so that a repaint it causes already knows
    // whether the hint must give way to the composed text.
    m_composing = !event->preeditString().isEmpty();
    // A cursor of no length from the input method hides the caret, as in the toolkit's line.
    m_caretHiddenByInputMethod = false;
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_caretHiddenByInputMethod = attribute.length == 0;
    }
    QLineEdit::inputMethodEvent(event);
}

// Offers each key press to interceptKey first; true means it was taken and the line never sees it.
bool InputField::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && interceptKey && interceptKey(static_cast<QKeyEvent *>(event)))
        return true;
    return handleEvent(event);
}

// Goes around interceptKey. A stored key sent through event() could be stored again, because
// interceptFieldKey() keeps keys as long as others wait behind it.
void InputField::replayKey(QKeyEvent *event)
{
    handleEvent(event);
}

bool InputField::handleEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && onPressed)
        onPressed();
    if (event->type() == QEvent::FocusIn && onFocusIn)
        onFocusIn();
    // Tab must be caught here, before focus navigation takes it.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Arrows on the keypad carry the keypad modifier, which would otherwise make them differ
        // from plain arrows in the tests below.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return ends here with any modifiers and even without a handler, so the toolkit's
            // returnPressed signal is not sent.
            if (onSubmit)
                onSubmit();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (mods == Qt::NoModifier && onArrow) {
                onArrow(key->key() == Qt::Key_Down);
                return true;
            }
            break;
        case Qt::Key_Tab:
            // A plain Tab is consumed even when onTab is empty, which keeps the focus in the line.
            // With a modifier it goes on to the toolkit.
            if (mods == Qt::NoModifier) {
                if (onTab)
                    onTab();
                return true;
            }
            break;
        case Qt::Key_Escape:
            // onEscape answers whether it used the key. When no suggestions were open it says
            // false and Escape continues to the toolkit's line.
            if (onEscape && onEscape())
                return true;
            break;
        case Qt::Key_V: // the terminal's paste key; plain Ctrl+V works as in any field
            if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
                paste();
                return true;
            }
            break;
        default:
            break;
        }
    }
    switch (event->type()) {
    case QEvent::Show:
        // Shown while holding the keyboard, the toolkit's line would start its own blink.
        if (hasFocus()) {
            restartBlink();
            return QWidget::event(event);
        }
        break;
    case QEvent::KeyPress: {
        // A key the line takes shows the caret again, as the toolkit's line does.
        const bool handled = QLineEdit::event(event);
        // A key the line ignored leaves the phase of the blink as it is.
        if (event->isAccepted())
            restartBlink();
        return handled;
    }
    case QEvent::KeyRelease:
        restartBlink();
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

CtrlCKeyView::CtrlCKeyView(QWidget *parent)
    : QWidget(parent)
{
    // Lets the view hold the keyboard while the line is hidden; updateBusy() and takeKeyboard()
    // give it the focus then.
    setFocusPolicy(Qt::StrongFocus);
}

// Ctrl+C, with or without further modifiers, interrupts only while enabled, and is never offered
// to onKey, so it cannot end up among the stored keys. Other keys go to onKey, and those it
// declines go on to the parent.
void CtrlCKeyView::keyPressEvent(QKeyEvent *event)
{
    const bool ctrlC = (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_C;
    if (m_enabled && ctrlC) {
        if (onCtrlC)
            onCtrlC();
        event->accept();
        return;
    }
    if (!ctrlC && onKey && onKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

BottomInputView::BottomInputView(TerminalViewModel &viewModel, bool isActive, ThemeManager &themeManager,
                                 FocusManager &focusManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_focusManager(focusManager)
    , m_isActive(isActive)
    , m_history(viewModel.settings())
    , m_ctrlC(new CtrlCKeyView(this))
    , m_arrow(new QLabel(QStringLiteral("➜"), this))
    , m_folder(new QLabel(this))
    , m_gt(new QLabel(QStringLiteral(">"), this))
    , m_field(new InputField(this))
    , m_busySpace(new QWidget(this))
    , m_hint(new QWidget(this))
    , m_hintKeys(new QLabel(QStringLiteral("ctrl+c"), m_hint))
    , m_hintText(new QLabel(QStringLiteral("to cancel"), m_hint))
{
    setObjectName(QStringLiteral("bottomInputView"));
    m_hint->setObjectName(QStringLiteral("busyHint"));
    // The view spans the whole bar, so it has to lie beneath the line and the labels or it would
    // take their clicks.
    m_ctrlC->lower();
    m_ctrlC->onCtrlC = [this] { m_viewModel.interruptCurrentCommand(); };
    m_ctrlC->onKey = [this](QKeyEvent *event) { return keepKey(event); };
    markTakesKeys(m_ctrlC);

    QFont arrowFont = font();
    arrowFont.setPointSizeF(14);
    arrowFont.setBold(true);
    m_arrow->setFont(arrowFont);
    m_folder->setFont(monospaced(12));
    m_gt->setFont(monospaced(14));
    m_field->setFont(monospaced(13));
    m_field->setHint(QStringLiteral("type a command..."));
    m_hintKeys->setFont(monospaced(10, QFont::Medium));
    m_hintText->setFont(monospaced(10));

    auto *hintLayout = new QHBoxLayout(m_hint);
    hintLayout->setContentsMargins(8, 4, 8, 4);
    hintLayout->setSpacing(4);
    hintLayout->addWidget(m_hintKeys);
    hintLayout->addWidget(m_hintText);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);
    row->addWidget(m_arrow);
    row->addWidget(m_folder);
    row->addWidget(m_gt);
    row->addWidget(m_field, 1);
    // Has the same stretch as the line and is visible exactly when the line is not, so the hint
    // keeps its place at the right end.
    row->addWidget(m_busySpace, 1);
    row->addWidget(m_hint);

    m_field->onSubmit = [this] { submitCommandInput(); };
    m_field->onArrow = [this](bool down) { return handleArrowKey(down); };
    m_field->onTab = [this] {
        if (TabCompletion *completion = TabCompletion::of(m_viewModel))
            completion->completeInputOnTab();
    };
    m_field->onEscape = [this] { return handleEscapeKey(); };
    m_field->interceptKey = [this](QKeyEvent *event) { return interceptFieldKey(event); };
    // A click on the line takes the keyboard back from any card.
    m_field->onPressed = [this] { takeKeyboardBack(); };
    m_field->onFocusIn = [this] { registerInput(); };

    // textEdited is sent for the user's edits but not for setText(), so the update coming back
    // from the view model does not start a loop.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_viewModel.updateInput(text); });
    connect(&m_viewModel, &TerminalViewModel::currentInputChanged, this, [this](const QString &text) {
        // Setting an equal text again would move the cursor to the end and clear the undo history
        // while the user edits in the middle of the line.
        if (m_field->text() != text)
            m_field->setText(text);
    });
    connect(&m_viewModel, &TerminalViewModel::currentPathChanged, this, &BottomInputView::updatePrompt);
    connect(&m_viewModel, &TerminalViewModel::runningChanged, this, &BottomInputView::updateBusy);
    connect(&m_viewModel, &TerminalViewModel::sessionChanged, this, &BottomInputView::updateBusy);
    connect(&m_viewModel, &TerminalViewModel::becameIdle, this, &BottomInputView::updateBusy);
    connect(&m_viewModel, &TerminalViewModel::overlaysChanged, this, &BottomInputView::honourFocusRequest);
    // An interrupt drops what was typed ahead, as a terminal flushes its input.
    connect(&m_viewModel, &TerminalViewModel::interruptRequested, this, &BottomInputView::dropTypeAhead);
    connect(&m_focusManager, &FocusManager::currentFocusChanged, this, [this] {
        // A card the user activated has the keys now; the caret must not say otherwise.
        if (m_focusManager.isResultViewFocused() && m_field->hasFocus())
            m_field->clearFocus();
    });
    connect(&m_themeManager, &ThemeManager::appearanceChanged, this, &BottomInputView::applyTheme);

    registerInput();
    m_history.load();
    m_field->setText(m_viewModel.currentInput());
    // Set before updateBusy() runs, so that the first call sees no change and moves no focus.
    m_wasBusy = isBusy();
    updatePrompt();
    updateBusy();
    setActive(isActive);
    applyTheme();
}

// Gives "~" for the home folder, "/" for the root and otherwise the last part of the path:
// "/srv/app/" is cleaned to "/srv/app" and shown as "app". Without the cleaning, the trailing
// slash would leave an empty file name.
QString BottomInputView::promptFolderLabel() const
{
    const QString path = m_viewModel.currentPath();
    if (path == QDir::homePath())
        return QStringLiteral("~");
    QString cleaned = QDir::cleanPath(path);
    if (cleaned == u"/")
        return cleaned;
    const QString name = QFileInfo(cleaned).fileName();
    return name.isEmpty() ? cleaned : name;
}

bool BottomInputView::isBusy() const
{
    return m_viewModel.isCommandRunning() || m_viewModel.session().status == SessionStatus::running;
}

// An inactive bar lets clicks through to what lies beneath it and gives up the focus of the line.
// The methods that store, replay or focus check m_isActive themselves.
void BottomInputView::setActive(bool active)
{
    m_isActive = active;
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    if (!active)
        m_field->clearFocus();
}

void BottomInputView::updatePrompt()
{
    m_folder->setText(promptFolderLabel());
}

// Several signals lead here, often with nothing changed. Visibility is set each time, but the
// focus moves only when the busy state really flips.
void BottomInputView::updateBusy()
{
    const bool busy = isBusy();
    // Read before the line is hidden, since hiding a focused widget takes its focus away.
    const bool fieldHadFocus = m_field->hasFocus();
    m_field->setVisible(!busy);
    m_busySpace->setVisible(busy);
    m_hint->setVisible(busy);
    m_ctrlC->setEnabledForCtrlC(busy);
    // Asked for even when the state did not flip: holdsKeys() also looks at the view model's own
    // isBusy(), which can end later than the state compared below.
    if (!busy)
        resumeTypeAheadSoon();
    if (busy == m_wasBusy)
        return;
    m_wasBusy = busy;
    if (busy) {
        // The line is gone; the key view behind the bar takes the keyboard for
        // Ctrl+C and keeps the other keys for the line.
        if (fieldHadFocus && m_isActive)
            m_ctrlC->setFocus(Qt::OtherFocusReason);
    } else {
        // True leaves the keyboard with a result card that has it when the delay is over.
        focusFieldLater(true);
    }
}

// Does nothing while busy, inactive or hidden, so callers need not check first. Stored keys are
// replayed right after the focus arrives, ahead of keys typed from now on.
void BottomInputView::focusField()
{
    if (!m_isActive || isBusy() || !isVisible())
        return;
    m_field->setVisible(true);
    m_field->setFocus(Qt::OtherFocusReason);
    replayTypeAhead();
}

bool BottomInputView::holdsKeys() const
{
    // A chain about to go on counts: its next part starts on the next turn.
    return isBusy() || m_viewModel.isBusy();
}

// Stores a key for the line and returns true when it is taken. Modifier keys alone are swallowed
// without being stored, since each later key carries its own modifiers.
bool BottomInputView::keepKey(QKeyEvent *event)
{
    if (!m_isActive || event->type() != QEvent::KeyPress)
        return false;
    if (FocusManager::isModifierKey(event->key()))
        return true;
    m_typedSinceSubmit = true;
    m_focusManager.noteTypedForInput();
    // Past the limit keys are dropped, and one null entry marks where in the sequence they went
    // missing. Pressing three more keys with a full store adds one marker, not three.
    if (m_keptKeys >= maxTypeAheadKeys) {
        if (!m_typeAheadFull)
            m_typeAhead.push_back(nullptr);
        m_typeAheadFull = true;
        return true;
    }
    // The event belongs to its sender and ends with this call, so the store keeps a copy that it
    // owns.
    m_typeAhead.push_back(std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(event->clone())));
    ++m_keptKeys;
    // The line may be free while older keys still wait; this key then pushes them through, itself
    // last.
    if (!holdsKeys())
        resumeTypeAhead();
    return true;
}

bool BottomInputView::interceptFieldKey(QKeyEvent *event)
{
    if (!FocusManager::isModifierKey(event->key())) {
        m_typedSinceSubmit = true;
        m_focusManager.noteTypedForInput();
    }
    // Keys kept earlier go first, so a key typed now waits behind them.
    if (!holdsKeys() && m_typeAhead.empty())
        return false;
    return keepKey(event);
}

void BottomInputView::resumeTypeAheadSoon()
{
    // On the next turn: a chain that is about to go on has said so by then.
    if (m_resumePending)
        return;
    // Several signals in one turn of the event loop lead to a single resume.
    m_resumePending = true;
    QPointer<BottomInputView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_resumePending = false;
        self->resumeTypeAhead();
    });
}

void BottomInputView::resumeTypeAhead()
{
    if (holdsKeys() || !m_isActive || !isVisible())
        return;
    // The key view still holding the keyboard means the user types for the line now.
    const QWidget *focused = window()->focusWidget();
    const bool keyboardHere = m_ctrlC->hasFocus() || m_field->hasFocus() || !focused || !focused->isVisible();
    // With nothing to replay and the focus on another visible widget, there is no reason to take
    // the keyboard from it.
    if (m_typeAhead.empty() && !keyboardHere)
        return;
    // When a result card has the keyboard it keeps it, and the call below still sends the stored
    // keys to the line. Otherwise focusField() has usually replayed them already and that call
    // finds nothing left.
    if (!m_focusManager.isResultViewFocused())
        focusField();
    replayTypeAhead();
}

void BottomInputView::replayTypeAhead()
{
    // A replayed key can lead back here, for instance through focusField(). A nested run would
    // take later keys before the current one is finished.
    if (m_replaying)
        return;
    const QScopedValueRollback guard(m_replaying, true);
    // A Return among the keys runs its line; the rest waits while that runs.
    while (!m_typeAhead.empty() && !holdsKeys()) {
        // Taken out before it is replayed, because handling it may empty the store; the local
        // pointer keeps the event alive until replayKey() returns.
        std::unique_ptr<QKeyEvent> key = std::move(m_typeAhead.front());
        m_typeAhead.pop_front();
        // The marker reaches the line at the point where keys were lost, so the line being typed
        // there is the one submitCommandInput() refuses. It was not counted in m_keptKeys.
        if (!key) {
            m_lineLostKeys = true;
            m_typeAheadFull = false;
            continue;
        }
        --m_keptKeys;
        m_field->replayKey(key.get());
    }
}

// These four change together: m_keptKeys is the number of real keys in m_typeAhead, and the two
// flags refer to a marker in it or to one already replayed.
void BottomInputView::dropTypeAhead()
{
    m_typeAhead.clear();
    m_keptKeys = 0;
    m_typeAheadFull = false;
    m_lineLostKeys = false;
}

// The size of m_typeAhead would also count a marker for lost keys.
qsizetype BottomInputView::pendingKeyCount() const
{
    return m_keptKeys;
}

// Hands the stored keys to the caller in order and leaves the store empty. Markers are left out,
// and with them goes the record that keys were lost.
std::vector<std::unique_ptr<QKeyEvent>> BottomInputView::takeTypeAhead()
{
    std::vector<std::unique_ptr<QKeyEvent>> keys;
    for (auto &key : m_typeAhead) {
        if (key)
            keys.push_back(std::move(key));
    }
    dropTypeAhead();
    return keys;
}

// The conditions are tested when the delay is over, not when the focus is asked for, so a card or
// another bar that took over in between is respected.
void BottomInputView::focusFieldLater(bool unlessResultViewFocused)
{
    QPointer<BottomInputView> self(this);
    QTimer::singleShot(focusDelayMs, this, [self, unlessResultViewFocused] {
        if (!self || (unlessResultViewFocused && self->m_focusManager.isResultViewFocused()))
            return;
        if (self->m_focusManager.inputBar() == self)
            self->focusField();
    });
}

// Further requests during the delay join the pending one. If the focus count is 7 at the request
// and a card activated meanwhile makes it 8, that card keeps the keyboard; with the count still 7,
// the line takes it even from a card focused earlier.
void BottomInputView::honourFocusRequest()
{
    if (!m_viewModel.shouldFocusInput() || m_focusRequestPending)
        return;
    m_focusRequestPending = true;
    // A card the user activated after the request keeps the keyboard.
    QTimer::singleShot(focusDelayMs, this, [this, changes = m_focusManager.changeCount()] {
        m_focusRequestPending = false;
        if (!m_viewModel.shouldFocusInput())
            return;
        // Cleared before the bar is compared, so the request is used up even when this bar is not
        // the one to take the keyboard.
        m_viewModel.setShouldFocusInput(false);
        // Only the bar of the tab that has the window's keyboard takes it.
        if (m_focusManager.inputBar() == this
            && (changes == m_focusManager.changeCount() || !m_focusManager.isResultViewFocused()))
            m_focusManager.releaseToInput();
    });
}

// The callbacks hold a QPointer, since the focus manager may call them after the bar is gone. They
// then do nothing, and a vanished bar counts as untouched.
void BottomInputView::registerInput()
{
    QPointer<BottomInputView> self(this);
    m_focusManager.registerInput(&m_viewModel, this,
                                 {.takeKeyboard = [self] { if (self) self->takeKeyboard(); },
                                  .deliverKey = [self](const QKeyEvent &event) { if (self) self->deliverKey(event); },
                                  .isUntouched = [self] { return !self || self->isUntouched(); }});
}

void BottomInputView::takeKeyboardBack()
{
    registerInput();
    m_focusManager.releaseToInput();
}

void BottomInputView::takeKeyboard()
{
    if (!m_isActive || !isVisible())
        return;
    // The hidden line cannot hold the focus while busy, so the key view stands in for it.
    if (isBusy())
        m_ctrlC->setFocus(Qt::OtherFocusReason);
    else
        focusField();
}

void BottomInputView::deliverKey(const QKeyEvent &event)
{
    if (!m_isActive)
        return;
    // Comes before the new key is handled: through focusField() it replays the keys already
    // waiting, which keeps the order of typing.
    takeKeyboard();
    // replayKey() needs an event it may change, and the one given is const. The copy ends with
    // this method; if the key has to wait, keepKey() makes another.
    std::unique_ptr<QKeyEvent> copy(static_cast<QKeyEvent *>(event.clone()));
    if (!interceptFieldKey(copy.get()))
        m_field->replayKey(copy.get());
}

// A line typed and then deleted still counts as touched, because m_typedSinceSubmit stays set
// until the next submit.
bool BottomInputView::isUntouched() const
{
    return m_field->text().isEmpty() && m_typeAhead.empty() && !m_typedSinceSubmit;
}

void BottomInputView::mousePressEvent(QMouseEvent *event)
{
    takeKeyboardBack();
    QWidget::mousePressEvent(event);
}

// Return does the first that applies: apply the selected suggestion, refuse a line that lost keys,
// or run the line. All three then end the walk through the history.
void BottomInputView::submitCommandInput()
{
    // The field may hold text the view model has not seen (an edit made without textEdited).
    if (m_field->text() != m_viewModel.currentInput())
        m_viewModel.updateInput(m_field->text());
    const auto &suggestions = m_viewModel.suggestions();
    if (m_viewModel.showSuggestions() && !suggestions.isEmpty()) {
        // With the list open but no valid selection, Return neither applies a suggestion nor runs
        // the line.
        const int index = m_viewModel.selectedSuggestionIndex();
        if (index >= 0 && index < suggestions.size()) {
            if (TabCompletion *completion = TabCompletion::of(m_viewModel))
                completion->applySuggestion(suggestions.at(index));
        }
    } else if (m_lineLostKeys) {
        // Part of this line was typed while the store was full: never run a line that lost keys.
        m_lineLostKeys = false;
        // The flag is already down, so pressing Return again on the same text, once the user has
        // checked it, goes to the branch below and runs it.
        m_viewModel.appendTypedEntry(EntryType::error, lostKeysText);
    } else {
        // Only the history gets the trimmed line, and blank lines stay out of it. The view model
        // executes its own untrimmed input.
        const QString line = trimBlanks(m_viewModel.currentInput());
        if (!line.isEmpty())
            m_history.add(line);
        m_viewModel.executeCurrentInput();
    }
    m_historyIndex = -1;
    m_temporaryInput.clear();
    // A command starts here: a card it shows may take the keyboard until the user types.
    m_typedSinceSubmit = false;
    // False lets the line take the keyboard even from a card. If the command is still running
    // after the delay, focusField() returns without doing anything.
    focusFieldLater(false);
}

bool BottomInputView::handleArrowKey(bool down)
{
    if (m_viewModel.showSuggestions() && !m_viewModel.suggestions().isEmpty()) {
        if (TabCompletion *completion = TabCompletion::of(m_viewModel))
            completion->moveSuggestionSelection(down);
    } else {
        navigateCommandHistory(down);
    }
    return true;
}

// m_historyIndex counts back from the last entry, with -1 for the user's own text. With 3 entries,
// Up gives index 0 and entries[2], two more give index 2 and entries[0], and a fourth does
// nothing. Down from index 0 brings the user's text back.
void BottomInputView::navigateCommandHistory(bool down)
{
    const QStringList &entries = m_history.entries();
    const int n = int(entries.size());
    if (n == 0)
        return;
    // Saved before the index leaves -1, as the update below overwrites the view model's input.
    if (m_historyIndex == -1)
        m_temporaryInput = m_viewModel.currentInput();
    if (!down) {
        if (m_historyIndex >= n - 1)
            return;
        ++m_historyIndex;
    } else {
        if (m_historyIndex == 0) {
            m_historyIndex = -1;
            m_viewModel.updateInput(m_temporaryInput);
            return;
        }
        if (m_historyIndex == -1)
            return;
        --m_historyIndex;
    }
    m_viewModel.updateInput(entries.at(n - 1 - m_historyIndex));
}

bool BottomInputView::handleEscapeKey()
{
    if (!m_viewModel.showSuggestions())
        return false;
    m_viewModel.closeSuggestions();
    return true;
}

void BottomInputView::applyTheme()
{
    const QColor accent = m_themeManager.accentColor();
    const QColor muted = m_themeManager.mutedColor();
    const QColor text = m_themeManager.textColor();
    m_arrow->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(accent)));
    m_folder->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(accent)));
    m_gt->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(muted)));
    // The line is coloured through its palette because paintEvent() takes the hint's and the
    // caret's colours from there.
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight, withOpacity(accent, 0.35));
    palette.setColor(QPalette::PlaceholderText, withOpacity(muted, 0.7));
    m_field->setPalette(palette);
    const QString hintColor = css(withOpacity(muted, 0.7));
    m_hintKeys->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(hintColor));
    m_hintText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(hintColor));
    // The selector limits the rounded background to the hint itself; a bare rule would pass to the
    // two labels inside it.
    m_hint->setStyleSheet(QStringLiteral("#busyHint { background: %1; border-radius: 4px; }")
                              .arg(css(withOpacity(muted, 0.1))));
    // Makes the plain widget paint the background given in its style sheet.
    m_hint->setAttribute(Qt::WA_StyledBackground, true);
    m_background = withOpacity(m_themeManager.backgroundColor(), 0.3);
    update();
}

void BottomInputView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

void BottomInputView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys kept while the tab was away, or a window whose keyboard is nowhere yet.
    resumeTypeAheadSoon();
}

void BottomInputView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The key view is in no layout, so its size has to follow the bar by hand.
    m_ctrlC->setGeometry(rect());
    m_ctrlC->lower();
}

} // namespace Pemrox
