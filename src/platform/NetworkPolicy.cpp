/*
 * Decides which URLs may be used: https passes with a host, while plain http needs a loopback host
 * plus leave from the caller or from the switch.
 */
#include "platform/NetworkPolicy.h"

#include <optional>

namespace Pemrox::NetworkPolicy {

namespace {

std::optional<bool> &override()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

bool loopbackAllowed()
{
#ifdef PEMROX_RELEASE
    return false;
#else
    if (const auto value = override())
        return *value;
    // Read once per process; the override above is looked at first and can still change later.
    static const bool fromEnvironment = qEnvironmentVariable("PEMROX_TEST_LOOPBACK") == u"1";
    return fromEnvironment;
#endif
}

void setLoopbackAllowedForTesting(bool allowed)
{
    override() = allowed;
}

bool isLoopbackHost(const QString &host)
{
    // QUrl::host() gives an IPv6 address without its brackets, hence the bare ::1.
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

bool isAllowedUrl(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    return url.scheme() == u"http" && isLoopbackHost(url.host()) && (allowLoopbackHttp || loopbackAllowed());
}

} // namespace Pemrox::NetworkPolicy
