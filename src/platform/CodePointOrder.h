#pragma once

#include <QString>

namespace Pemrox {

// Text compared by Unicode scalar values after canonical composition (NFC),
// case-sensitive and not locale-aware. Callers that compare one text many
// times normalise it once with orderKey() and compare the keys.
QString orderKey(const QString &text);
// <0, 0 or >0 for two keys, by code point (not by UTF-16 unit).
int compareOrderKeys(QStringView a, QStringView b);

} // namespace Pemrox
