#include "views/ai/TextOrder.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Pemrox {

QString orderKey(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

int compareOrderKeys(const QString &a, const QString &b)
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

std::optional<double> wholeNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0') || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace Pemrox
