/*
 * Takes the application from launch to quit over a set of replaceable services. The constructor
 * fills in missing ones, then performLaunchSetup() delivers the user, styles the windows and
 * leaves the other work to the event loop in a fixed order. Requests arrive as strings and become
 * a URL event, an open-path notification or a window activation. Quitting goes through
 * requestQuit(), which acts once and lets a running recording stop first.
 */
#include "app/AppDelegate.h"
#include "platform/Diagnostics.h"
#include "platform/Logging.h"

#include "account/Config.h"
#include "account/UpdateService.h"
#include "app/MainWindowView.h"
#include "app/SecurityConfirmationManager.h"
#include "app/UrlEventHandler.h"
#include "platform/UsageReporter.h"
#include "appearance/ThemeManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/ShellEnvironmentCache.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace Pemrox {

using namespace Qt::StringLiterals;

namespace {

int terminationPipe[2] = {-1, -1};

// A signal handler may call write() but not Qt, so this only wakes the event loop with one byte;
// the notifier in installTerminationHandler() does the rest.
extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[0], &byte, 1);
}

} // namespace

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.reporter)
        m_services.reporter = &UsageReporter::shared();
    if (!m_services.updates) {
        // The shared service stops the program without a configured feed address.
        const auto address = Config::rawConfigValue(u"SUPABASE_URL"_s);
        m_services.updateFeedConfigured = address && !address->trimmed().isEmpty();
        if (m_services.updateFeedConfigured)
            m_services.updates = &UpdateService::shared();
    }
    if (!m_services.confirmation)
        m_services.confirmation = &SecurityConfirmationManager::shared();
    if (!m_services.notifications)
        m_services.notifications = &NotificationCenter::shared();
    if (!m_services.defaults)
        m_services.defaults = &UserDefaults::standard();
    if (!m_services.themeManager)
        m_services.themeManager = &ThemeManager::shared();
    if (!m_services.startShellEnvironment)
        m_services.startShellEnvironment = [] { ShellEnvironmentCache::shared(); };

    m_urlHandler = new UrlEventHandler(*m_services.confirmation, *m_services.notifications, this);
    m_urlHandler->setPrinter([this](const QString &line) { print(line); });
    if (SupabaseService *account = m_services.account) {
        // The callback may run after the service is gone, so it holds a guarded pointer and still
        // answers done(), with an error text.
        QPointer<SupabaseService> service(account);
        m_urlHandler->setAuthCallback([service](const QUrl &url, auto done) {
            if (!service) {
                done(u"sign-in is not available"_s);
                return;
            }
            service->handleAuthCallback(url, [done](std::optional<AuthError> error) {
                done(error ? std::optional<QString>(error->description()) : std::nullopt);
            });
        });
    }
    if (m_services.updates)
        connect(m_services.updates, &UpdateService::quitRequested, this, &AppDelegate::requestQuit);
}

AppDelegate::~AppDelegate()
{
    // The notifier exists only if installTerminationHandler() got its socket pair. The default
    // action is restored before the descriptors close, so a SIGTERM arriving later ends the
    // process instead of writing to a closed descriptor.
    if (m_termNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        delete m_termNotifier;
        ::close(terminationPipe[0]);
        ::close(terminationPipe[1]);
        terminationPipe[0] = terminationPipe[1] = -1;
    }
}

SupabaseService *AppDelegate::configuredAccountService()
{
    const auto key = Config::rawConfigValue(u"SUPABASE_ANON_KEY"_s);
    if (!key || key->trimmed().isEmpty())
        return nullptr;
    return &SupabaseService::shared();
}

void AppDelegate::print(const QString &line) const
{
    if (m_services.print) {
        m_services.print(line);
        return;
    }
    printDiagnostic(lcApp, line);
}

void AppDelegate::performLaunchSetup()
{
    // A second call does nothing, so the user connection is not made twice and the tasks are not
    // queued twice.
    if (m_launched)
        return;
    m_launched = true;
    m_services.reporter->configure();
    observeCurrentUser();
    // Tasks start after this call has returned, in this order.
    QTimer::singleShot(0, this, [this] {
        m_services.startShellEnvironment();
        print(u"🚀 Shell environment cache initiated"_s);
    });
    // The URL handler is live from here (m_urlHandler); requests reach it through handleRequest.
    configureAllWindows();
    QTimer::singleShot(0, this, [this] {
        if (m_services.account)
            m_services.account->restoreSession();
        else
            print(u"🔐 Sign-in is not configured in this build; staying signed out"_s);
    });
    QTimer::singleShot(0, this, [this] {
        // The nested timer starts its delay only once the event loop reaches this task, so the
        // time spent in launch setup does not shorten the wait.
        QTimer::singleShot(m_services.updateCheckDelayMs, this, &AppDelegate::checkForUpdatesAtLaunch);
    });
}

void AppDelegate::observeCurrentUser()
{
    SupabaseService *account = m_services.account;
    if (!account) {
        deliverUser(std::nullopt);
        return;
    }
    // Delivered once before connecting, so m_lastUser already holds a value when the first signal
    // is compared with it.
    deliverUser(account->currentUser());
    connect(account, &SupabaseService::stateChanged, this, [this, account] {
        // The service signals every change of its state; a user is delivered when it changes.
        if (m_lastUser && *m_lastUser == account->currentUser())
            return;
        deliverUser(account->currentUser());
    });
}

void AppDelegate::deliverUser(const std::optional<SimpleUserInfo> &user)
{
    // Stored before the calls below, so a state change triggered from one of them is compared with
    // this user and not delivered again.
    m_lastUser = user;
    if (!user) {
        m_services.reporter->setUserId(std::nullopt);
    } else {
        print(u"📊 Analytics user identity set: "_s + user->id);
        m_services.reporter->setUserId(user->id);
        m_services.reporter->logEvent(u"login"_s, {{u"method"_s, u"supabase"_s}});
    }
    if (m_services.userChanged)
        m_services.userChanged(user);
}

void AppDelegate::configureAllWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->windowType() == Qt::Window)
            configureAppWindow(widget);
    }
}

void AppDelegate::configureAppWindow(QWidget *window)
{
    if (!window)
        return;
    // The title bar and its buttons are the window's own (drawn by the title bar view).
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint))
        window->setWindowFlag(Qt::FramelessWindowHint);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    window->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    window->setMouseTracking(true);

    if (auto *main = qobject_cast<MainWindowView *>(window)) {
        // Its own rule: translucent unless the setting is false, and only with a compositor.
        main->applyWindowTranslucency();
    } else {
        const QVariant stored = m_services.defaults->value(translucentKey);
        // Opaque needs a stored bool that is false. A missing value, or one of another type such
        // as the string "false", leaves the window at 0.98.
        const bool opaque = stored.metaType() == QMetaType::fromType<bool>() && !stored.toBool();
        window->setWindowOpacity(opaque ? 1.0 : 0.98);
    }

    // Centres the outer frame in the area that panels leave free. A window without a screen uses
    // the primary one, and with neither it stays where it is.
    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void AppDelegate::checkForUpdatesAtLaunch()
{
    if (!m_services.updateFeedConfigured) {
        print(u"⚠️ Update check failed: the update feed is not configured in this build"_s);
        return;
    }
    // The pointer is set whenever the flag is true: without a handed-in service, the constructor
    // clears the flag if it finds no feed address.
    UpdateJob *job = m_services.updates->checkForUpdates();
    connect(job, &UpdateJob::result, this, [this](UpdateJob *finished) {
        if (finished->error()) {
            print(u"⚠️ Update check failed: "_s + finished->errorText());
        } else if (const auto &newer = finished->newerVersion()) {
            postUpdateAvailable(*newer);
            print(u"🔄 Update available: v"_s + newer->version);
        } else {
            print(u"✅ App is up to date"_s);
        }
        // Deletion waits for the event loop, because the job is still emitting the signal that led
        // here.
        finished->deleteLater();
    });
}

void AppDelegate::postUpdateAvailable(const VersionInfo &info)
{
    m_services.notifications->post(Notifications::updateAvailable, {{u"versionInfo"_s, QVariant::fromValue(info)}});
}

void AppDelegate::handleIncomingURL(const QUrl &url)
{
    m_urlHandler->handleIncomingURL(url);
}

QString AppDelegate::requestFromArgument(const QString &argument)
{
    if (argument.startsWith(UrlEventHandler::scheme + u':', Qt::CaseInsensitive))
        return argument;
    // Resolved against the working directory of the launch that received the argument, since the
    // request may be handled by an instance started elsewhere. In /home/u, "../x/." becomes
    // "/home/x".
    return QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
}

void AppDelegate::handleRequest(const QString &request)
{
    if (request.isEmpty()) {
        if (m_services.activateWindow)
            m_services.activateWindow();
        return;
    }
    if (request.startsWith(UrlEventHandler::scheme + u':', Qt::CaseInsensitive)) {
        const QUrl url(request, QUrl::StrictMode);
        if (!url.isValid()) {
            print(u"❌ Invalid URL event"_s);
            return;
        }
        handleIncomingURL(url);
        return;
    }
    // Relative paths fall through to the refusal, since they would resolve against this process's
    // directory and not the sender's.
    if (QDir::isAbsolutePath(request)) {
        // A folder given on the command line of this user's own launch.
        m_services.notifications->post(Notifications::openPath, {{u"path"_s, request}});
        return;
    }
    print(u"❌ Invalid request: expected a pemrox:// URL or a folder"_s);
}

void AppDelegate::requestQuit()
{
    if (m_quitPending)
        return;
    // Set before any waiting starts, so a second request while a recording is stopping neither
    // stops it again nor quits early.
    m_quitPending = true;
    auto quit = [this] {
        if (m_services.quit)
            m_services.quit();
        else
            QCoreApplication::quit();
    };
    const bool recording = m_services.isRecording && m_services.isRecording();
    if (!recording || !m_services.stopRecording) {
        quit();
        return;
    }
    // The terminate request waits for the movie file; the event loop keeps running.
    QPointer<AppDelegate> self(this);
    // The quit lambda captures a plain this, so it may run only after the guarded pointer has
    // shown that the object still exists.
    m_services.stopRecording([self, quit](std::optional<QString> error) {
        if (!self)
            return;
        if (error)
            self->print(u"❌ Failed to stop recording: "_s + *error);
        else
            self->print(u"✅ Recording stopped before app termination"_s);
        // A failed stop quits as well; with m_quitPending already set, no later request could
        // finish the quit.
        quit();
    });
}

void AppDelegate::installTerminationHandler()
{
    if (m_termNotifier)
        return;
    // Without a pair nothing is installed and SIGTERM keeps the action it had. Close-on-exec keeps
    // both descriptors out of programs started from here.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return;
    m_termNotifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, this);
    connect(m_termNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // The byte must be read, or the notifier would keep firing for as long as data is waiting.
        // Its value carries no meaning.
        [[maybe_unused]] const ssize_t got = ::read(terminationPipe[1], &byte, 1);
        requestQuit();
    });
    // The handler goes live last, when the pair is open and the notifier connected, so a signal
    // cannot find them missing.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace Pemrox
