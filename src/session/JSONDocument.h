#pragma once

#include "session/EntryText.h"
#include "session/RecordCodec.h"

#include <memory>

namespace Pemrox {

// A JSON document's text and, when it is an object or an array, its values
// as a tree of places in that text: names, strings and numbers are read from
// the text when asked, so a value costs 12 bytes however long it is. The text
// is read as QJsonDocument reads it: what that rejects has no tree (nor has a
// text of 4 Gi characters, or an array of 2^27 items). Members
// are sorted by name (composed, by code point); a repeated name keeps its
// last value. Parsed once, where it is made; copies share text and tree.
class JSONDocument final
{
public:
    enum class Kind : quint8 { boolean, number, string, array, object, null };
    // How a value is named in its container.
    enum class Label : quint8 { none, member, item };
    using Node = quint32;
    static constexpr Node root = 0;

    JSONDocument();
    // Implicit: a record is written with its text.
    JSONDocument(const QString &text);
    explicit JSONDocument(EntryText text);

    const EntryText &text() const;
    QString toString() const { return text().toString(); }

    // An object or array that reads.
    bool isTree() const;
    qsizetype nodeCount() const;

    Kind kind(Node node) const;
    bool isContainer(Node node) const
    {
        const Kind k = kind(node);
        return k == Kind::array || k == Kind::object;
    }
    qsizetype childCount(Node node) const;
    Node child(Node node, qsizetype index) const;
    Label label(Node node) const;
    // An item's index in its array.
    qsizetype itemIndex(Node node) const;
    // A member's name, unescaped.
    QString name(Node node) const;
    void appendName(Node node, QString &out) const;

    bool boolean(Node node) const;
    double number(Node node) const;
    QString string(Node node) const;
    // The line feeds in a string.
    qsizetype lineFeeds(Node node) const;

    // Equal texts have equal trees.
    bool operator==(const JSONDocument &other) const { return text() == other.text(); }

    struct Parse;

private:
    std::shared_ptr<const Parse> m_data;
};

// The document as a JSON string, parsed where it is decoded.
template<>
struct Codec<JSONDocument>
{
    static bool encode(const JSONDocument &document, Json &out);
    static bool decode(const Json &in, JSONDocument &out, Codecs::Error &error);
};

} // namespace Pemrox
