/*
 * Tracks one text selection that can span several entries, as an anchor where it began and a focus
 * that follows the pointer. begin() sets both, extendTo() or dragTo() moves the focus, and
 * finish() offers the result to the selection clipboard. Entry order, hit testing, text and
 * pasting come from callbacks, each checked before use.
 */
#include "views/transcript/TextSelection.h"

#include <QClipboard>
#include <QGuiApplication>

#include <limits>

namespace Pemrox {

TextSelection::TextSelection(QObject *parent)
    : QObject(parent)
{
}

void TextSelection::begin(const Point &anchor)
{
    // Anchor and focus start equal, which counts as no selection, so changed() is needed only if
    // an earlier one vanishes.
    const bool had = hasSelection();
    m_anchor = anchor;
    m_focus = anchor;
    if (had)
        Q_EMIT changed();
}

void TextSelection::extendTo(const Point &focus)
{
    // Ignored before begin(). Moving back onto the anchor still emits, so the highlight can go.
    if (!m_anchor || m_focus == focus)
        return;
    m_focus = focus;
    Q_EMIT changed();
}

void TextSelection::dragTo(const QPoint &globalPosition)
{
    if (!m_anchor || !hitTest)
        return;
    if (const auto point = hitTest(globalPosition))
        extendTo(*point);
}

void TextSelection::finish()
{
    if (!hasSelection())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TextSelection::clear()
{
    const bool had = hasSelection();
    m_anchor.reset();
    m_focus.reset();
    if (had)
        Q_EMIT changed();
}

bool TextSelection::hasSelection() const
{
    return m_anchor && m_focus && *m_anchor != *m_focus;
}

bool TextSelection::before(const Point &a, const Point &b) const
{
    // Offsets compare only within one entry. Without an order callback different entries tie, and
    // ends() keeps the anchor first.
    if (a.entryId == b.entryId)
        return a.offset < b.offset;
    const qsizetype orderA = order ? order(a.entryId) : 0;
    const qsizetype orderB = order ? order(b.entryId) : 0;
    return orderA < orderB;
}

std::pair<TextSelection::Point, TextSelection::Point> TextSelection::ends() const
{
    if (!m_anchor || !m_focus)
        return {Point{}, Point{}};
    // Dragging backwards from offset 9 to 4 gives (4, 9).
    return before(*m_focus, *m_anchor) ? std::pair(*m_focus, *m_anchor) : std::pair(*m_anchor, *m_focus);
}

std::optional<std::pair<qsizetype, qsizetype>> TextSelection::range(const QString &entryId) const
{
    if (!hasSelection())
        return std::nullopt;
    const auto [from, to] = ends();
    // Stands for "to the end of the entry", whose length is not known here; callers must cap it.
    // From A at 5 to C at 3, A gets (5, toEnd), B between them (0, toEnd) and C (0, 3).
    constexpr qsizetype toEnd = std::numeric_limits<qsizetype>::max();
    if (from.entryId == entryId && to.entryId == entryId)
        return std::pair(from.offset, to.offset);
    if (from.entryId == entryId)
        return std::pair(from.offset, toEnd);
    if (to.entryId == entryId)
        return std::pair(qsizetype(0), to.offset);
    if (!order)
        return std::nullopt;
    const qsizetype at = order(entryId);
    if (at < 0 || at <= order(from.entryId) || at >= order(to.entryId))
        return std::nullopt;
    return std::pair(qsizetype(0), toEnd);
}

QString TextSelection::selectedText() const
{
    if (!hasSelection() || !textBetween)
        return {};
    const auto [from, to] = ends();
    return textBetween(from, to);
}

bool TextSelection::copy() const
{
    // An empty result leaves the clipboard as it was.
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text, QClipboard::Clipboard);
        if (clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
    }
    return true;
}

void TextSelection::pasteFromClipboard() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !onPaste)
        return;
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (!text.isEmpty())
        onPaste(text);
}

} // namespace Pemrox
