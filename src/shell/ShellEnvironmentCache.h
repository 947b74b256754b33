#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace Pemrox {

using EnvironmentMap = QMap<QString, QString>;

// The user's login-shell environment, aliases and function names, captured once
// per process by running the login shell and kept for the life of the process,
// with the environment script that CommandExecutor puts in front of a command.
// Until the capture has finished, defaultEnvironment() stands in.
//
// The app uses shared() (created on first use, on the main thread; creation
// starts the loading). Tests make their own instance.
class ShellEnvironmentCache final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    enum class Start { Loading, Idle };

    // A login shell that has not answered within this time is ended and its
    // loader falls back.
    static constexpr std::chrono::milliseconds defaultLoaderTimeout{10000};

    explicit ShellEnvironmentCache(Start start = Start::Loading,
                                   std::chrono::milliseconds loaderTimeout = defaultLoaderTimeout,
                                   QObject *parent = nullptr);

    static ShellEnvironmentCache &shared();

    bool isLoaded() const { return m_isLoaded; }
    bool isLoading() const { return m_isLoading; }
    const EnvironmentMap &environment() const { return m_environment; }
    const QMap<QString, QString> &aliases() const { return m_aliases; }
    const QSet<QString> &functions() const { return m_functions; }
    QString userShell() const { return m_userShell; }
    QString envScript() const { return m_envScript; }

    // The line with an alias in its first word replaced by the alias value, once.
    QString expandAlias(const QString &commandLine) const;
    // The environment to use before the capture has finished (computed anew each call).
    EnvironmentMap defaultEnvironment() const;
    void buildEnvironmentScript();

    // Starts the capture unless one is running; the result arrives on the main thread.
    void loadShellEnvironment();
    // Stores a capture as the loading does at its end: fields, script, loaded flag.
    void applyCapture(EnvironmentMap environment, QMap<QString, QString> aliases, QSet<QString> functions);

    // The three loaders: each runs the login shell once and calls done on the
    // main thread with its result or its fallback.
    void loadFullEnvironment(std::function<void(EnvironmentMap)> done);
    void loadAliases(std::function<void(QMap<QString, QString>)> done);
    void loadFunctions(std::function<void(QSet<QString>)> done);

    // The listing between the two marks that the loader's command prints around
    // it; the whole output when the mark is missing.
    static QByteArray capturedListing(const QByteArray &output, const QByteArray &mark);

    // Parsers of the login shell's listings.
    static EnvironmentMap parseEnvironment(const QString &text);
    static QMap<QString, QString> parseAliases(const QString &text);
    static QSet<QString> parseFunctions(const QString &text);

    // text as one single-quoted shell word.
    static QString shellQuote(const QString &text);

Q_SIGNALS:
    void isLoadedChanged(bool loaded);
    void isLoadingChanged(bool loading);

private:
    // Runs userShell -i -l -c command; done gets the standard output, or nothing
    // and a reason when the shell could not run or did not finish in time.
    void runLoader(const QString &command, std::function<void(std::optional<QByteArray>, QString)> done);
    void setLoading(bool loading);

    bool m_isLoaded = false;
    bool m_isLoading = false;
    EnvironmentMap m_environment;
    QMap<QString, QString> m_aliases;
    QSet<QString> m_functions;
    QString m_userShell = QStringLiteral("/bin/zsh");
    QString m_envScript;
    std::chrono::milliseconds m_loaderTimeout;
};

} // namespace Pemrox
