#pragma once

#include <QString>
#include <QUrl>

namespace Pemrox::NetworkPolicy {

// The loopback test switch: while on, every network client of the app also
// accepts plain http to the loopback host (127.0.0.1, localhost, ::1), so
// tabctl and end-to-end tests can talk to local fakes. Off by default; turned
// on by setLoopbackAllowedForTesting or by PEMROX_TEST_LOOPBACK=1 in the
// environment. A release build (PEMROX_RELEASE) never turns it on.
bool loopbackAllowed();
void setLoopbackAllowedForTesting(bool allowed);

bool isLoopbackHost(const QString &host);

// https with a host; or, when the switch (or the caller's own test option)
// allows it, http to the loopback host.
bool isAllowedUrl(const QUrl &url, bool allowLoopbackHttp = false);

} // namespace Pemrox::NetworkPolicy
