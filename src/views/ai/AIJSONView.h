#pragma once

#include "session/AIRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QSet>

#include <vector>

class QVBoxLayout;

namespace Pemrox {

class CardButton;
class CardHeader;
class StyledTextView;
class CopyButton;
class LazyListView;
class ThemeManager;

// An integral value below 2^63 as an integer, else the shortest text that reads back the same.
QString formatJSONNumber(double value);

// The card of an aiJSONViewUI entry: the document as an indented tree whose
// objects and arrays fold and unfold (one set of expanded paths for the whole
// card), "Expand All"/"Collapse All" and a copy button for the record's text.
// A document that is no object or array is shown as raw text. The document
// comes parsed with its record; only the lines on screen are painted, and a
// path is made only where it is asked for.
class AIJSONView final : public RecordCard<AIJSONViewData>
{
    Q_OBJECT

public:
    // One painted line of the tree.
    struct Line
    {
        enum class Part : quint8 { scalar, open, close };
        JSONDocument::Node node = 0; // a string holding line breaks: a line each, one after another
        quint16 depth = 0;
        Part part = Part::scalar;
        bool open = false; // an open container's first line
    };

    AIJSONView(const AIJSONViewData &data, ThemeManager &theme, QWidget *parent = nullptr);
    ~AIJSONView() override;

    void setRecord(const AIJSONViewData &data) override;
    const AIJSONViewData &data() const { return m_data; }

    const JSONDocument &document() const { return m_data.json; }
    // Whether the containers of a path are open: names joined by dots and
    // [i], nothing escaped, so two spelled the same open together.
    bool isExpanded(const QString &path) const;
    // Whether no path is open ("Expand All" then opens every one).
    bool noneExpanded() const;
    void toggleExpandAll();
    void toggleExpanded(const QString &path);
    qsizetype lineCount() const { return m_lineCount; }
    Line line(qsizetype index) const;
    // The path of a line's value.
    QString pathOf(qsizetype line) const;
    // A line as drawn (indent as spaces of 16 points left out).
    QString lineText(qsizetype line) const;
    // Where the text of a line starts, from the line's left edge inside its padding.
    static int indentOf(const Line &line);

    CardHeader *header() const { return m_header; }
    CardButton *expandButton() const { return m_expand; }
    CopyButton *copyButton() const { return m_copy; }
    LazyListView *treeView() const { return m_treeView; }
    // The raw text's view, built when a document is first shown raw (else null).
    StyledTextView *rawView() const { return m_raw; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showDocument();
    void ensureRawView();
    void rebuildLines();
    void paintLine(QPainter &painter, qsizetype index, const QRect &rect) const;
    // Which line of its string a line is.
    int textLineOf(qsizetype index) const;

    // Lines in runs: an open container's first or last line, the lines of a
    // string holding line breaks, or siblings of one line each (scalars and
    // closed containers, whose nodes follow each other).
    struct Run
    {
        enum class Kind : quint8 { siblings, textLines, open, close };
        quint32 firstLine = 0;
        JSONDocument::Node node = 0;
        quint16 depth = 0;
        Kind kind = Kind::siblings;
    };
    // The run holding a line.
    std::vector<Run>::const_iterator runOf(qsizetype index) const;

    ThemeManager &m_theme;
    AIJSONViewData m_data;
    // Open: the paths in m_paths; after "Expand All", every path but those.
    QSet<QString> m_paths;
    bool m_allExpanded = false;
    std::vector<Run> m_runs;
    qsizetype m_lineCount = 0;
    CardHeader *m_header;
    CardButton *m_expand;
    CopyButton *m_copy;
    LazyListView *m_treeView;
    QVBoxLayout *m_body = nullptr;
    StyledTextView *m_raw = nullptr;
    QWidget *m_rawBox = nullptr;
};

} // namespace Pemrox
