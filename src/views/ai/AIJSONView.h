#pragma once

#include "session/AIRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QSet>

#include <memory>
#include <vector>

namespace Pemrox {

class CardButton;
class CardHeader;
class StyledTextView;
class CopyButton;
class LazyListView;
class ThemeManager;

// One value of a parsed JSON document, with its label and path in the tree.
// Object members are kept sorted by name in code-point order.
struct JSONNode
{
    enum class Kind { boolean, number, string, array, object, null };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    QString string;
    std::vector<JSONNode> children;
    QString key;     // member name, "[i]" for an array item, empty for the root
    bool hasKey = false;
    QString path;    // empty for the root, else names joined by dots and [i]: nothing escaped

    bool isContainer() const { return kind == Kind::array || kind == Kind::object; }
};

// The document as a tree when it is a JSON object or array; none otherwise
// (a top-level scalar, a syntax error, trailing text, an empty text).
std::optional<JSONNode> parseJSONTree(const QString &json);
// Every path in the tree, scalars included.
QSet<QString> collectJSONPaths(const JSONNode &root);
// An integral value below 2^63 as an integer, else the shortest text that reads back the same.
QString formatJSONNumber(double value);

// The card of an aiJSONViewUI entry: the document as an indented tree whose
// objects and arrays fold and unfold (one set of expanded paths for the whole
// card), "Expand All"/"Collapse All" and a copy button for the record's text.
// A document that is no object or array is shown as raw text. The document
// is parsed once per record; only the lines on screen are painted.
class AIJSONView final : public RecordCard<AIJSONViewData>
{
    Q_OBJECT

public:
    // One painted line of the tree.
    struct Line
    {
        enum class Part { scalar, open, close };
        const JSONNode *node = nullptr;
        int depth = 0;
        Part part = Part::scalar;
        qsizetype textLine = 0; // which line of a string holding line breaks
    };

    AIJSONView(const AIJSONViewData &data, ThemeManager &theme, QWidget *parent = nullptr);
    ~AIJSONView() override;

    void setRecord(const AIJSONViewData &data) override;
    const AIJSONViewData &data() const { return m_data; }

    const std::optional<JSONNode> &tree() const { return m_tree; }
    const QSet<QString> &expandedPaths() const { return m_expanded; }
    void toggleExpandAll();
    void toggleExpanded(const QString &path);
    const std::vector<Line> &lines() const { return m_lines; }
    // A line as drawn (indent as spaces of 16 points left out).
    QString lineText(qsizetype line) const;
    // Where the text of a line starts, from the line's left edge inside its padding.
    static int indentOf(const Line &line);

    CardHeader *header() const { return m_header; }
    CardButton *expandButton() const { return m_expand; }
    CopyButton *copyButton() const { return m_copy; }
    LazyListView *treeView() const { return m_treeView; }
    StyledTextView *rawView() const { return m_raw; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void parse();
    void rebuildLines();
    void paintLine(QPainter &painter, qsizetype index, const QRect &rect) const;

    ThemeManager &m_theme;
    AIJSONViewData m_data;
    std::optional<JSONNode> m_tree;
    QSet<QString> m_expanded;
    std::vector<Line> m_lines;
    CardHeader *m_header;
    CardButton *m_expand;
    CopyButton *m_copy;
    LazyListView *m_treeView;
    StyledTextView *m_raw;
    QWidget *m_rawBox;
};

} // namespace Pemrox
