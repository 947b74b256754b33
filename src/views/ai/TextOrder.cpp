/*
 * Accepts text as a number only if strtod, run in a C locale created once, consumes every byte of
 * it.
 */
#include "views/ai/TextOrder.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Pemrox {

std::optional<double> wholeNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading blanks by itself, so they have to be turned away first.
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
