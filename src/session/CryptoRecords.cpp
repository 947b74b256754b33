/*
 * Turns values held in the card records into text for display: a progress step into a phrase, a
 * duration into minutes and seconds, and a permission type into a ready row. The functions share
 * no state and can be called in any order.
 */
#include "session/CryptoRecords.h"

#include <cmath>
#include <limits>

namespace Pemrox {

QString CryptoProgressData::statusText() const
{
    using S = CryptoProgressStatus;
    switch (status) {
    case S::preparing:
        return isEncrypt ? u"Preparing encryption..."_qs : u"Preparing decryption..."_qs;
    case S::processing:
        return u"Processing files..."_qs;
    case S::encrypting:
        return u"Encrypting..."_qs;
    case S::decrypting:
        return u"Decrypting..."_qs;
    case S::finalizing:
        return u"Finalizing..."_qs;
    case S::completed:
        return isEncrypt ? u"Encryption complete"_qs : u"Decryption complete"_qs;
    case S::failed:
        return u"Operation failed"_qs;
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new step lacks a case.
    return {};
}

QString VideoSavedData::formattedDuration() const
{
    // a duration that is not finite shows as zero; one beyond 64 bits saturates
    qint64 seconds = 0;
    if (std::isfinite(duration)) {
        constexpr double limit = 9223372036854775808.0; // 2^63
        const double whole = std::trunc(duration);
        // A double holds 2^63 exactly but not 2^63 - 1, so the upper test includes equality while
        // the lower lets -2^63 through. Casting beyond these bounds would be undefined.
        if (whole >= limit)
            seconds = std::numeric_limits<qint64>::max();
        else if (whole < -limit)
            seconds = std::numeric_limits<qint64>::min();
        else
            seconds = qint64(whole);
    }
    // 3725.9 truncates to 3725, giving 62 minutes and 5 seconds: "62:05".
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds - 60 * minutes;
    return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
}

PermissionStatusItem PermissionStatusItem::standard(PermissionRequestType type, const QString &status)
{
    using T = PermissionRequestType;
    switch (type) {
    case T::screenRecording:
        return {type, status, u"Required to record the terminal window."_qs, u"record.circle"_qs};
    case T::camera:
        return {type, status, u"Optional: Used for camera overlay in recordings."_qs, u"camera"_qs};
    case T::microphone:
        return {type, status, u"Optional: Used to record your voice."_qs, u"mic"_qs};
    case T::accessibility:
        return {type, status, u"Optional: Enables global keyboard shortcut overlays."_qs, u"keyboard"_qs};
    }
    return {type, status, {}, {}};
}

} // namespace Pemrox
