#include "app/SecurityConfirmationManager.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

#include <pwd.h>

namespace Pemrox {

namespace {

using namespace Qt::StringLiterals;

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

// The real location of path: links resolved for the part that exists, the rest appended.
QString resolvedPath(const QString &path)
{
    QString current = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList rest;
    while (!current.isEmpty()) {
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString joined = canonical;
            for (auto it = rest.crbegin(); it != rest.crend(); ++it)
                joined += (joined.endsWith(u'/') ? u""_s : u"/"_s) + *it;
            return joined;
        }
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash < 0)
            break;
        rest.append(current.mid(slash + 1));
        current = slash == 0 ? (current.size() > 1 ? u"/"_s : QString()) : current.left(slash);
    }
    return QDir::cleanPath(path);
}

bool isDirectionMark(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The Allow/Deny dialog of one request.
class ConfirmationDialog final : public QDialog
{
public:
    ConfirmationDialog(const QString &title, const QString &intro, const QString &request, const QString &source)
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
        const int lines = std::clamp(int(request.count(u'\n')) + 2, 3, 10);
        text->setFixedHeight(text->fontMetrics().lineSpacing() * lines + 12);
        layout->addWidget(text);

        auto *sourceLabel = new QLabel(u"Source: "_s + source, this);
        sourceLabel->setObjectName(u"sourceText"_s);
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
    }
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
    static auto *manager = new SecurityConfirmationManager;
    return *manager;
}

qsizetype SecurityConfirmationManager::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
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
    return characterCount(prompt) <= maxPromptCharacters;
}

QString SecurityConfirmationManager::expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        if (const passwd *entry = ::getpwnam(name.constData()))
            home = QString::fromLocal8Bit(entry->pw_dir);
        else
            return path;
    }
    return slash < 0 ? home : home + path.mid(slash);
}

bool SecurityConfirmationManager::isSafePath(const QString &path)
{
    const QString expanded = expandTilde(path);
    if (isBlockedLocation(expanded) || expanded.contains(u".."))
        return false;
    // A link must not lead into a refused folder.
    return !isBlockedLocation(resolvedPath(expanded));
}

QString SecurityConfirmationManager::visibleText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (c == u'\n' || c == u'\t')
            shown += QChar(c);
        else if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c < 0xA0) || isDirectionMark(c) || c == 0x2028 || c == 0x2029)
            shown += u"<U+%1>"_s.arg(uint(c), 4, 16, QChar(u'0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

void SecurityConfirmationManager::requestAIPromptConfirmation(const QString &prompt, PromptSource source,
                                                              Answer answer)
{
    if (!isSafePrompt(prompt)) {
        QTimer::singleShot(0, this, [answer] { answer(false); });
        return;
    }
    ask(u"External AI Request"_s, u"An external application wants to send this prompt to AI:"_s,
        u"\""_s + visibleText(prompt) + u"\""_s, promptSourceText(source), std::move(answer));
}

void SecurityConfirmationManager::requestOpenPathConfirmation(const QString &path, const QString &source,
                                                              Answer answer)
{
    if (!isSafePath(path)) {
        QTimer::singleShot(0, this, [answer] { answer(false); });
        return;
    }
    ask(u"External Path Request"_s, u"An external application wants to open this path:"_s, visibleText(path),
        visibleText(source), std::move(answer));
}

void SecurityConfirmationManager::ask(const QString &title, const QString &intro, const QString &request,
                                      const QString &source, Answer answer)
{
    QTimer::singleShot(0, this, [title, intro, request, source, answer = std::move(answer)] {
        auto *dialog = new ConfirmationDialog(title, intro, request, source);
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [answer](int result) { answer(result == QDialog::Accepted); });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
}

} // namespace Pemrox
