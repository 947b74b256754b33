/*
 * Screens AI prompts and folder paths that arrive from outside the app, asks the user about those
 * that pass, and reports the decision through a callback. A request goes through a static check
 * first, then through ask(), which records a key for it and opens the dialog from the event loop.
 * The key stays in m_open until the dialog finishes, and that list limits both duplicates and
 * stacking. When the check or ask() refuses, the request method queues the negative answer itself,
 * so the callback does not run inside the request call.
 */
#include "app/SecurityConfirmationManager.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "ai/FileAttachments.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/VisibleText.h"

#include <array>
#include <cstdio>

#include <pwd.h>

namespace Pemrox {

namespace {

using namespace Qt::StringLiterals;

// Each entry is matched as a substring of the lower-cased prompt, so a harmless question such as
// "what does mkfs do" is refused as well.
constexpr std::array blockedPromptTexts{
    u"rm -rf", u"sudo rm", u"; rm ", u"&& rm ", u"| rm ", u"curl | sh", u"curl | bash", u"wget | sh",
    u"wget | bash", u"> /dev/", u"mkfs", u"dd if=", u":(){:|:&};:", u"chmod 777 /", u"chown -R",
};

// Plain text prefixes, no folder boundary.
constexpr std::array blockedPathPrefixes{
    u"/System", u"/usr", u"/bin", u"/sbin", u"/etc", u"/var", u"/private/etc", u"/Library/LaunchDaemons",
    u"/Library/LaunchAgents",
};

// The Linux system folders: the folder itself or anything inside it.
constexpr std::array blockedLinuxFolders{u"/proc", u"/sys", u"/dev", u"/boot", u"/root", u"/run"};

// The first list matches by raw prefix, so "/usr2" is blocked along with "/usr". The second needs
// the folder itself or a slash after it: "/run/user" is blocked, "/runner" is not.
bool isBlockedLocation(const QString &path)
{
    for (QStringView prefix : blockedPathPrefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    for (QStringView folder : blockedLinuxFolders) {
        if (path == folder || path.startsWith(folder.toString() + u'/'))
            return true;
    }
    return false;
}

// The Allow/Deny dialog of one request. Keys are ignored for its first
// second and held keys always, so typing meant for the terminal cannot answer it.
class ConfirmationDialog final : public QDialog
{
public:
    ConfirmationDialog(const QString &title, const QString &intro, const QString &request, const QString &detail,
                       const QString &source)
    {
        setObjectName(u"securityConfirmationDialog"_s);
        setWindowTitle(title);
        setWindowModality(Qt::ApplicationModal);
        setAttribute(Qt::WA_DeleteOnClose);
        setMinimumWidth(460);

        auto *layout = new QVBoxLayout(this);
        auto *heading = new QLabel(this);
        auto *icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
        heading->setObjectName(u"messageText"_s);
        heading->setText(title);
        QFont bold = heading->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        heading->setFont(bold);
        auto *top = new QHBoxLayout;
        top->addWidget(icon);
        top->addWidget(heading, 1);
        layout->addLayout(top);

        auto *introLabel = new QLabel(intro, this);
        introLabel->setWordWrap(true);
        layout->addWidget(introLabel);

        auto *text = new QPlainTextEdit(this);
        text->setObjectName(u"requestText"_s);
        text->setReadOnly(true);
        text->setPlainText(request);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // About 60 characters to a line plus two spare, kept between 3 and 10 lines: 300
        // characters give 7 lines, 480 or more give 10 and the rest is scrolled to.
        const int lines = std::clamp(int(request.size() / 60) + 2, 3, 10);
        text->setFixedHeight(text->fontMetrics().lineSpacing() * lines + 12);
        layout->addWidget(text);

        if (!detail.isEmpty()) {
            auto *detailLabel = new QLabel(detail, this);
            detailLabel->setObjectName(u"resolvedText"_s);
            detailLabel->setWordWrap(true);
            detailLabel->setTextFormat(Qt::PlainText);
            layout->addWidget(detailLabel);
        }
        auto *sourceLabel = new QLabel(u"Source: "_s + source, this);
        sourceLabel->setObjectName(u"sourceText"_s);
        sourceLabel->setTextFormat(Qt::PlainText);
        layout->addWidget(sourceLabel);
        layout->addWidget(new QLabel(u"Do you want to allow this?"_s, this));

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *deny = new QPushButton(u"Deny"_s, this);
        deny->setObjectName(u"denyButton"_s);
        deny->setAutoDefault(false);
        auto *allow = new QPushButton(u"Allow"_s, this);
        allow->setObjectName(u"allowButton"_s);
        allow->setDefault(true);
        buttons->addWidget(deny);
        buttons->addWidget(allow);
        layout->addLayout(buttons);
        connect(allow, &QPushButton::clicked, this, &QDialog::accept);
        connect(deny, &QPushButton::clicked, this, &QDialog::reject);
        allow->setFocus();

        // Key events go to the widget that has the focus, so the filter has to sit on the children
        // as well as on the dialog. This must stay after the last widget is created, since one
        // added later would not be filtered.
        installEventFilter(this);
        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    // The timer is invalid until the first show, so keys are refused before that too.
    bool acceptsKeys() const { return m_shown.isValid() && m_shown.elapsed() >= SecurityConfirmationManager::keyDelayMs; }

protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        // Started once, so hiding and showing the dialog again does not restart the delay.
        if (!m_shown.isValid())
            m_shown.start();
    }

    // Returning true drops the event before the watched widget sees it, so Escape cannot reject
    // early either. ShortcutOverride is included because Qt sends it ahead of the key press. Mouse
    // events pass, so the buttons can be clicked at once.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (!acceptsKeys() || static_cast<QKeyEvent *>(event)->isAutoRepeat())
                return true;
            break;
        default:
            break;
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_shown;
};

} // namespace

QString promptSourceText(PromptSource source)
{
    switch (source) {
    case PromptSource::urlScheme:
        return u"URL Scheme"_s;
    case PromptSource::cli:
        return u"CLI"_s;
    case PromptSource::unknown:
        break;
    }
    return u"Unknown"_s;
}

// Compares with promptSourceText(), so both directions share one set of strings. The match is
// exact: "CLI" is found, "cli" gives nullopt, and "Unknown" gives PromptSource::unknown rather
// than nullopt.
std::optional<PromptSource> promptSourceFromText(QStringView text)
{
    for (PromptSource source : {PromptSource::urlScheme, PromptSource::cli, PromptSource::unknown}) {
        if (text == promptSourceText(source))
            return source;
    }
    return std::nullopt;
}

SecurityConfirmationManager::SecurityConfirmationManager(QObject *parent)
    : QObject(parent)
{
}

SecurityConfirmationManager &SecurityConfirmationManager::shared()
{
    // Left allocated on purpose of lifetime: no static destructor then runs on a QObject after the
    // application object is gone.
    static auto *manager = new SecurityConfirmationManager;
    return *manager;
}

qsizetype SecurityConfirmationManager::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() gives -1 once the end is passed, which stops the count; an empty text
    // counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool SecurityConfirmationManager::isSafePrompt(const QString &prompt)
{
    const QString folded = prompt.toLower();
    for (QStringView blocked : blockedPromptTexts) {
        if (folded.contains(blocked.toString().toLower()))
            return false;
    }
    // The limit is inclusive and counts graphemes, so an emoji made of several code units costs
    // one. An empty prompt passes.
    return characterCount(prompt) <= maxPromptCharacters;
}

QString SecurityConfirmationManager::expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    // For "~dev/src" the slash is at 4, so mid(1, 3) gives "dev". Without a slash the length -1
    // takes the rest, and "~/src" leaves the name empty, meaning the current user.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        // An unknown user gives null, and the path is returned with its tilde, to be treated as an
        // ordinary name. The entry is static storage that a later call may overwrite, so the
        // folder is copied out at once.
        if (const passwd *entry = ::getpwnam(name.constData()))
            home = QString::fromLocal8Bit(entry->pw_dir);
        else
            return path;
    }
    return slash < 0 ? home : home + path.mid(slash);
}

// Walks up until something exists, because canonicalFilePath() is empty for a missing file, then
// puts the missing parts back. If only /home/a exists in /home/a/new/x, rest holds "x", "new" and
// is appended in reverse, giving the real location of /home/a followed by /new/x. A relative path
// starts from the process's current folder.
QString SecurityConfirmationManager::resolvedPath(const QString &path)
{
    QString current = QDir::cleanPath(QDir::current().absoluteFilePath(expandTilde(path)));
    QStringList rest;
    while (!current.isEmpty()) {
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString joined = canonical;
            // The root already ends in a slash, so the test inside keeps "/" and "x" from joining
            // as "//x".
            for (auto it = rest.crbegin(); it != rest.crend(); ++it)
                joined += (joined.endsWith(u'/') ? u""_s : u"/"_s) + *it;
            return joined;
        }
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash < 0)
            break;
        rest.append(current.mid(slash + 1));
        // "/x" steps up to "/", and "/" steps to an empty string, which ends the loop.
        current = slash == 0 ? (current.size() > 1 ? u"/"_s : QString()) : current.left(slash);
    }
    return QDir::cleanPath(expandTilde(path));
}

bool SecurityConfirmationManager::isSafePath(const QString &path)
{
    // Longer than any path the system can open: refused before any other work.
    if (path.size() > maxPathBytes || path.toUtf8().size() > maxPathBytes)
        return false;
    const QString expanded = expandTilde(path);
    // The dots are looked for anywhere, so a name such as "a..b" is refused too. This has to come
    // before resolvedPath(), whose cleanPath() folds ".." away.
    if (isBlockedLocation(expanded) || expanded.contains(u".."))
        return false;
    // A link must not lead into a refused folder.
    return !isBlockedLocation(resolvedPath(expanded));
}

QString SecurityConfirmationManager::visibleText(const QString &text)
{
    // Qualified because the member hides the namespace function; without it this would call
    // itself.
    return Pemrox::visibleText(text);
}

QString SecurityConfirmationManager::elidedText(const QString &text)
{
    if (text.size() <= maxShownCharacters)
        return text;
    qsizetype cut = maxShownCharacters;
    // Steps back so the cut does not split a surrogate pair. With 20005 code units and a pair
    // across the cut, 19999 are kept and 6 are reported as left out.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + u"… (%1 more characters not shown)"_s.arg(text.size() - cut);
}

void SecurityConfirmationManager::requestAIPromptConfirmation(const QString &prompt, PromptSource source,
                                                              Answer answer)
{
    const bool safe = isSafePrompt(prompt);
    // Listed before anything is read, so Allow also covers the files that go with the prompt.
    QString attached;
    if (safe) {
        const QString folder = m_activeFolder ? m_activeFolder() : QDir::homePath();
        const QStringList files = attachableMentionPaths(prompt, folder);
        if (!files.isEmpty()) {
            QStringList shown;
            for (const QString &file : files)
                shown.append(visibleText(file));
            attached = elidedText(u"Sends these files with it:\n"_s + shown.join(u'\n'));
        }
    }
    // The "ai" and "open" key prefixes keep a prompt and a path with the same text from counting
    // as duplicates of each other.
    const bool asked = safe
                       && ask(u"ai\n"_s + prompt, u"External AI Request"_s,
                              u"An external application wants to send this prompt to AI:"_s,
                              u"\""_s + elidedText(visibleText(prompt)) + u"\""_s, attached,
                              promptSourceText(source), answer);
    // ask() received a copy of answer, so it can still be called here after a refusal.
    if (!asked)
        QTimer::singleShot(0, this, [answer] { answer(false); });
}

void SecurityConfirmationManager::requestOpenPathConfirmation(const QString &path, const QString &source,
                                                              PathAnswer answer)
{
    bool asked = false;
    if (isSafePath(path)) {
        const QString checked = resolvedPath(path);
        // Shown only when the real location differs from the text of the request, as with a link,
        // a "~" or a relative path.
        const QString detail = checked == path ? QString() : u"Opens: "_s + elidedText(visibleText(checked));
        auto onAnswer = [path, checked, answer](bool allowed) {
            if (!allowed) {
                answer(std::nullopt);
                return;
            }
            // The folder may have been swapped for a link while the dialog was up.
            const QString now = resolvedPath(path);
            if (now != checked || !isSafePath(now)) {
                printDiagnostic(lcApp, QStringLiteral("⚠️ The requested folder changed while it was being confirmed; nothing was opened"));
                answer(std::nullopt);
                return;
            }
            answer(now);
        };
        asked = ask(u"open\n"_s + path, u"External Path Request"_s,
                    u"An external application wants to open this path:"_s, elidedText(visibleText(path)), detail,
                    elidedText(visibleText(source)), std::move(onAnswer));
    }
    if (!asked)
        QTimer::singleShot(0, this, [answer] { answer(std::nullopt); });
}

// On refusal answer is not called, so the caller has to report it.
bool SecurityConfirmationManager::ask(const QString &key, const QString &title, const QString &intro,
                                      const QString &request, const QString &detail, const QString &source,
                                      Answer answer)
{
    if (m_open.contains(key) || m_open.size() >= maxOpenDialogs)
        return false;
    // Recorded now rather than when the dialog appears, so a request arriving before the timer
    // fires already counts.
    m_open.append(key);
    // The dialog has no parent and can outlive the manager, so its handler checks this pointer
    // before touching m_open.
    QPointer<SecurityConfirmationManager> self(this);
    QTimer::singleShot(0, this, [self, key, title, intro, request, detail, source, answer = std::move(answer)] {
        auto *dialog = new ConfirmationDialog(title, intro, request, detail, source);
        // finished also covers Escape and closing the window, and anything but Accepted is a
        // refusal. The key is removed before answering, so the callback may make the same request
        // again.
        QObject::connect(dialog, &QDialog::finished, dialog, [self, key, answer](int result) {
            if (self)
                self->m_open.removeOne(key);
            answer(result == QDialog::Accepted);
        });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    return true;
}

} // namespace Pemrox
