#include "platform/CodePointOrder.h"

#include <algorithm>

namespace Pemrox {

QString orderKey(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

int compareOrderKeys(QStringView a, QStringView b)
{
    // UTF-16 units sort like code points once the surrogates (D800-DFFF) are
    // moved above the rest of the basic plane (E000-FFFF).
    const auto rank = [](char16_t unit) -> int {
        if (unit >= 0xE000)
            return unit - 0x800;
        if (unit >= 0xD800)
            return unit + 0x2000;
        return unit;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x != y)
            return rank(x) - rank(y);
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace Pemrox
