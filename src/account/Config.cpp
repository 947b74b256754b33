/*
 * Looks up key=value lines in the configuration file and turns them into the URLs and the key its
 * callers ask for. Each lookup opens and scans the file again, so nothing is cached here and an
 * edit shows on the next call. A missing key is an empty optional from rawConfigValue, but ends
 * the program in configValue. URL values are first repaired as text, then tested for a scheme and
 * a host.
 */
#include "account/Config.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

namespace Pemrox::Config {

namespace {

Q_LOGGING_CATEGORY(configLog, "pemrox.account.config")

QString repaired(const QString &value)
{
    QString text = value.trimmed();
    text.replace(u":/$()/"_qs, u"://"_qs);
    text.replace(u":/$()"_qs, u"://"_qs);
    return text;
}

bool hasHost(const QString &text)
{
    // "example.com" fails for want of a scheme, "mailto:someone" for want of a host.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

QString configFilePath()
{
    const QString overridden = qEnvironmentVariable("PEMROX_CONFIG_FILE");
    // A variable set to nothing counts as unset. The default path needs the application object to
    // exist.
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + u"/pemrox.conf"_qs;
}

std::optional<QString> rawConfigValue(const QString &key)
{
    QFile file(configFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QByteArray wanted = key.toUtf8();
    std::optional<QString> found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QByteArray stripped = line.trimmed();
        if (stripped.isEmpty() || stripped.startsWith('#'))
            continue;
        // The split is at the first '=', so "A=b=c" gives "b=c" for A. Spaces around the key are
        // ignored, its case is not.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != wanted)
            continue;
        // Spaces around the value are kept, so callers that mind them trim. A bare "KEY=" gives an
        // empty string, not an empty optional.
        QByteArray value = line.mid(equals + 1);
        if (value.endsWith('\n'))
            value.chop(1);
        found = QString::fromUtf8(value); // the last line of a key wins
    }
    return found;
}

QString configValue(const QString &key)
{
    const auto value = rawConfigValue(key);
    if (!value || value->isEmpty()) {
        // qFatal does not return, so the dereference below always has a value.
        qFatal("Missing config value for key: %s. Check your build configuration (pemrox.conf).",
               qPrintable(key));
    }
    return *value;
}

QString sanitizedConfigURL(const QString &value, const std::optional<QString> &fallback)
{
    const QString text = repaired(value);
    if (hasHost(text))
        return QUrl(text, QUrl::StrictMode).toString();
    if (fallback) {
        qCWarning(configLog).noquote() << u"⚠️ Invalid URL in configuration ('"_qs + value
                                              + u"'). Falling back to "_qs + *fallback;
        return *fallback;
    }
    // Without a fallback the repaired text comes back even though it has no host.
    return text;
}

std::optional<QUrl> loginURL()
{
    const auto value = rawConfigValue(u"LOGIN_URL"_qs);
    if (!value)
        return std::nullopt;
    const QUrl url(sanitizedConfigURL(*value), QUrl::StrictMode);
    // Asks for less than hasHost: a URL with a scheme but no host, such as "app:login", is
    // accepted.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString chatEndpointURL()
{
    return sanitizedConfigURL(configValue(u"API_BASE_URL"_qs)) + u"/api"_qs + u"/chat/terminal"_qs;
}

QString projectURLText()
{
    return sanitizedConfigURL(configValue(u"SUPABASE_URL"_qs), QString::fromLatin1(builtInProjectURL));
}

QUrl projectURL()
{
    // The fallback inside projectURLText is returned untested, so the host is checked again here.
    const QString text = projectURLText();
    if (hasHost(text))
        return QUrl(text, QUrl::StrictMode);
    const QUrl builtIn(QString::fromLatin1(builtInProjectURL));
    qCWarning(configLog).noquote() << u"⚠️ Supabase URL in configuration is invalid ('"_qs + text
                                          + u"'). Falling back to "_qs + builtIn.toString();
    return builtIn;
}

QString updatePublicKey()
{
    return configValue(u"UPDATE_PUBLIC_KEY"_qs).trimmed();
}

} // namespace Pemrox::Config
