// The JSON card's tree on arbitrary text: no crash, no hang, no unbounded
// depth; every container's path set holds each of its children's paths.
#include "views/ai/AIJSONView.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

namespace {

void check(const JSONNode &node, const QSet<QString> &paths)
{
    if (!node.path.isEmpty() && !paths.contains(node.path))
        std::abort();
    if (node.kind == JSONNode::Kind::number && formatJSONNumber(node.number).isEmpty())
        std::abort();
    for (const JSONNode &child : node.children)
        check(child, paths);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto root = parseJSONTree(text)) {
        const QSet<QString> paths = collectJSONPaths(*root);
        check(*root, paths);
    }
    return 0;
}
