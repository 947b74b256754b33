#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace Pemrox {

// A text selection over a list of entries (the rows of a transcript, or the
// one screen of a terminal view): from an anchor to where the mouse is, each
// end an entry and a position in that entry's plain text. The list that owns
// it says how entries are ordered, which entry and position lie under a
// point, and what text lies between two ends. Painted rows ask it for their
// part; a finished selection also becomes the X11 primary selection.
class TextSelection final : public QObject
{
    Q_OBJECT

public:
    struct Point
    {
        QString entryId;
        qsizetype offset = 0;
        friend bool operator==(const Point &, const Point &) = default;
    };

    explicit TextSelection(QObject *parent = nullptr);

    // Where an entry stands in the list; -1 when it is not there.
    std::function<qsizetype(const QString &entryId)> order;
    // The entry and position under a point of the screen.
    std::function<std::optional<Point>(const QPoint &globalPosition)> hitTest;
    // The plain text from one end to the other (from before to).
    std::function<QString(const Point &from, const Point &to)> textBetween;
    // Paste from the context menu: the clipboard's text goes here.
    std::function<void(const QString &text)> onPaste;

    void begin(const Point &anchor);
    void extendTo(const Point &focus);
    // Follows the mouse while a button is held: the point under it, if any.
    void dragTo(const QPoint &globalPosition);
    // The mouse let go: a non-empty selection becomes the primary selection.
    void finish();
    void clear();

    bool hasSelection() const;
    // The selected part of an entry's text, [from, to); none when the entry is
    // not selected. to is the text's length or more for "to its end".
    std::optional<std::pair<qsizetype, qsizetype>> range(const QString &entryId) const;
    // Ordered ends.
    std::pair<Point, Point> ends() const;
    QString selectedText() const;
    // Puts the selection on the clipboard; false when nothing is selected.
    bool copy() const;
    void pasteFromClipboard() const;

Q_SIGNALS:
    void changed();

private:
    bool before(const Point &a, const Point &b) const;

    std::optional<Point> m_anchor;
    std::optional<Point> m_focus;
};

} // namespace Pemrox
