/*
 * Lays out a shell prompt line and an error line as rows of labels. In the command row, rebuild()
 * throws away the labels that depend on the entry and makes them again, choosing between a wrapped
 * command and a shortened prompt with a badge; static helpers work out the texts. applyTheme()
 * then gives fonts and colours, both at the end of rebuild() and on appearanceChanged. The arrow
 * and folder labels live as long as the row and must stay the first two items of its layout.
 */
#include "views/transcript/TerminalCommandRow.h"
#include "platform/Blanks.h"
#include "platform/PathText.h"
#include "platform/Diagnostics.h"
#include "platform/Logging.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "views/kit/ElidedLabel.h"

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBoundaryFinder>

#include <array>
#include <cstdio>

namespace Pemrox {

namespace {

// Each prefix is four characters long, which displayCommand relies on when it cuts one off. The
// closing space keeps "/air" from matching, and a mix such as "/aI " does not count.
constexpr std::array aiPrefixes{u"/ai ", u"/Ai ", u"/AI "};

// Grapheme boundaries of a text, the end included.
QList<qsizetype> graphemeEnds(const QString &text, qsizetype limit)
{
    // Position 0 is not listed, so ends[n] is where grapheme n + 1 stops: "abc" gives 1, 2, 3 and
    // an empty text gives an empty list. The limit saves walking the whole of a long text.
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1 && ends.size() < limit)
        ends.append(finder.position());
    return ends;
}

QString colorCss(const QColor &color)
{
    // Alpha is written as a fraction with three decimals, so 0.15 becomes "0.150".
    return u"rgba(%1,%2,%3,%4)"_qs.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 3);
}

void setTextColor(QLabel *label, const QColor &color)
{
    // Changing a copy and setting it back leaves the label's other colour roles as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

TerminalCommandRow::TerminalCommandRow(const QString &path, const QString &content,
                                       const std::optional<QString> &agentName, ThemeManager &themeManager,
                                       QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_content(content)
    , m_agentName(agentName)
    , m_themeManager(&themeManager)
    , m_layout(new QHBoxLayout(this))
    , m_arrow(new QLabel(u"➜"_qs, this))
    , m_directory(new ElidedLabel(QString(), Qt::ElideMiddle, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(m_arrow, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_directory, 0, Qt::AlignVCenter);
    // The arrow and folder must be in the layout by now: rebuild() keeps the first two items and
    // appends the rest.
    rebuild();
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &TerminalCommandRow::applyTheme);
}

void TerminalCommandRow::setValues(const QString &path, const QString &content, const std::optional<QString> &agentName)
{
    // A rebuild deletes and recreates child widgets, so equal values leave the row alone.
    if (path == m_path && content == m_content && agentName == m_agentName)
        return;
    m_path = path;
    m_content = content;
    m_agentName = agentName;
    rebuild();
}

QString TerminalCommandRow::promptDirectory(const QString &path, const QString &homePath)
{
    // The match is on the exact text: a home path with a trailing slash, or a folder below home,
    // goes on to its last component.
    if (path == homePath)
        return u"~"_qs;
    return lastPathComponent(path);
}

bool TerminalCommandRow::hasAIPrefix(const QString &content)
{
    for (const auto prefix : aiPrefixes) {
        if (content.startsWith(QStringView(prefix)))
            return true;
    }
    return false;
}

bool TerminalCommandRow::isAICommand(const QString &content, const std::optional<QString> &agentName)
{
    // An agent name that is present but empty still makes this an AI command.
    return agentName.has_value() || hasAIPrefix(content);
}

QString TerminalCommandRow::displayCommand(const QString &content)
{
    const QString text = trimBlanks(hasAIPrefix(content) ? content.mid(4) : content);
    // One boundary past the limit is enough to know the text is too long. From 121 graphemes on,
    // ends.at(116) is the end of the 117th, and three dots bring the result to 120; a text of
    // exactly 120 comes back whole. Cutting at a grapheme end keeps an emoji or accented letter in
    // one piece.
    const auto ends = graphemeEnds(text, displayLimit + 1);
    if (ends.size() <= displayLimit)
        return text;
    return text.left(ends.at(displayLimit - 4)) + u"..."_qs;
}

std::optional<std::pair<QString, QString>> TerminalCommandRow::agentBadge(const QString &content,
                                                                          const std::optional<QString> &agentName)
{
    // A given name wins over the prefix: "/ai " content with the agent "git" shows Git, not the
    // robot.
    if (agentName) {
        struct Agent
        {
            QStringView names[2];
            QStringView emoji;
            QStringView label;
        };
        // The views point at string literals, which last as long as the program, and toString()
        // copies them for the caller. U+FE0F asks for the emoji form of symbols that also have a
        // plain text form.
        static const Agent agents[] = {
            {{u"browseragent", u"browser"}, u"🌐", u"Browser"},
            {{u"imageagent", u"image"}, u"🖼\uFE0F", u"Image"},
            {{u"gitagent", u"git"}, u"📦", u"Git"},
            {{u"systemagent", u"system"}, u"⚙\uFE0F", u"System"},
            {{u"codeagent", u"code"}, u"💻", u"Code"},
            {{u"fileagent", u"file"}, u"📁", u"File"},
            {{u"educationagent", u"education"}, u"🎓", u"Education"},
            {{u"atsagent", u"ats"}, u"💼", u"ATS"},
        };
        // Lower-casing lets "GitAgent" match "gitagent". A name found in neither column, an empty
        // one included, ends at the dog badge.
        const QString name = agentName->toLower();
        for (const Agent &agent : agents) {
            if (name == agent.names[0] || name == agent.names[1])
                return std::pair(agent.emoji.toString(), agent.label.toString());
        }
        return std::pair(u"🐶"_qs, u"AI"_qs);
    }
    if (hasAIPrefix(content))
        return std::pair(u"🤖"_qs, u"AI"_qs);
    return std::nullopt;
}

void TerminalCommandRow::rebuild()
{
    // Deleting the badge also deletes its two child labels, so those are not listed here and only
    // have their pointers cleared below. On the first call all three are null.
    for (QWidget *old : {static_cast<QWidget *>(m_aiLabel), static_cast<QWidget *>(m_command), m_badge}) {
        if (old) {
            m_layout->removeWidget(old);
            delete old;
        }
    }
    m_aiLabel = nullptr;
    m_command = nullptr;
    m_badge = nullptr;
    m_badgeEmoji = nullptr;
    m_badgeLabel = nullptr;
    // Whatever still follows the arrow and folder goes too; takeAt() hands over the item, so it
    // has to be deleted here.
    while (m_layout->count() > 2)
        delete m_layout->takeAt(2);

    m_directory->setText(promptDirectory(m_path, QDir::homePath()));
    m_directory->setToolTip(m_path);
    if (isAICommand(m_content, m_agentName)) {
        m_aiLabel = new QLabel(u"/ai"_qs, this);
        m_command = new ElidedLabel(displayCommand(m_content), Qt::ElideRight, this);
        m_layout->addWidget(m_aiLabel, 0, Qt::AlignVCenter);
        m_layout->addWidget(m_command, 1, Qt::AlignVCenter);
        // Ignoring the width hint keeps a long prompt from widening the row; the label takes the
        // space left over by the stretch of 1.
        m_command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // In this branch a badge is found each time, because agentBadge() gives none only when
        // both the name and the prefix are missing.
        const auto badge = agentBadge(m_content, m_agentName);
        printQuotedDiagnostic(lcViews, u"isAICommand: "_qs + u"true"_qs);
        printQuotedDiagnostic(lcViews, u"agentName: "_qs + m_agentName.value_or(QString()));
        if (badge) {
            m_badge = new QWidget(this);
            // applyTheme() selects the badge by this name in its style sheet, so the two must
            // match; the selector also keeps the rule off the child labels.
            m_badge->setObjectName(u"agentBadge"_qs);
            m_badge->setAttribute(Qt::WA_StyledBackground);
            auto *badgeLayout = new QHBoxLayout(m_badge);
            badgeLayout->setContentsMargins(8, 3, 8, 3);
            badgeLayout->setSpacing(4);
            m_badgeEmoji = new QLabel(badge->first, m_badge);
            m_badgeLabel = new QLabel(badge->second, m_badge);
            badgeLayout->addWidget(m_badgeEmoji, 0, Qt::AlignVCenter);
            badgeLayout->addWidget(m_badgeLabel, 0, Qt::AlignVCenter);
            m_layout->addWidget(m_badge, 0, Qt::AlignVCenter);
        }
    } else {
        auto *command = new QLabel(m_content, this);
        // Without this, QLabel could take a command containing tags for rich text and hide parts
        // of it.
        command->setTextFormat(Qt::PlainText);
        command->setWordWrap(true);
        command->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_command = command;
        m_layout->addWidget(m_command, 1, Qt::AlignVCenter);
    }
    // The labels just made have neither the terminal font nor the theme's colours yet.
    applyTheme();
}

void TerminalCommandRow::applyTheme()
{
    // The QPointer turns null once the theme manager is destroyed; the row then keeps its last
    // look.
    if (!m_themeManager)
        return;
    const ThemeManager &theme = *m_themeManager;
    const QFont font = theme.currentTerminalFont();
    QFont bold = font;
    bold.setBold(true);
    QFont semibold = font;
    semibold.setWeight(QFont::DemiBold);
    m_arrow->setFont(bold);
    setTextColor(m_arrow, theme.accentColor());
    m_directory->setFont(font);
    setTextColor(m_directory, theme.accentColor());
    if (m_aiLabel) {
        m_aiLabel->setFont(semibold);
        setTextColor(m_aiLabel, theme.accentColor());
    }
    if (m_command) {
        m_command->setFont(font);
        setTextColor(m_command, withOpacity(theme.textColor(), 0.5));
    }
    if (m_badge) {
        // The badge starts from the application's default font, so the terminal font and its size
        // do not affect it.
        QFont emoji = QFont();
        emoji.setPointSizeF(12);
        QFont label = QFont();
        label.setPointSizeF(11);
        label.setWeight(QFont::Medium);
        m_badgeEmoji->setFont(emoji);
        m_badgeLabel->setFont(label);
        setTextColor(m_badgeLabel, theme.mutedColor());
        m_badge->setStyleSheet(u"#agentBadge { background-color: %1; border-radius: 6px; }"_qs.arg(
            colorCss(withOpacity(theme.accentColor(), 0.15))));
    }
    // New fonts change the size the labels ask for, so the parent layout has to measure the row
    // again.
    updateGeometry();
}

QString TerminalCommandRow::directoryText() const
{
    return m_directory->text();
}

QString TerminalCommandRow::commandText() const
{
    return m_command ? m_command->text() : QString();
}

bool TerminalCommandRow::showsAILabel() const
{
    return m_aiLabel != nullptr;
}

std::optional<std::pair<QString, QString>> TerminalCommandRow::shownBadge() const
{
    // rebuild() sets and clears the badge and its two labels together, so this one check covers
    // all three.
    if (!m_badge)
        return std::nullopt;
    return std::pair(m_badgeEmoji->text(), m_badgeLabel->text());
}

// --- ErrorRow

ErrorRow::ErrorRow(const QString &content, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(content, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Error text is shown literally, even when it looks like markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    // The icon label stays empty until this call gives it a pixmap.
    applyTheme();
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &ErrorRow::applyTheme);
}

void ErrorRow::setContent(const QString &content)
{
    m_text->setText(content);
}

QString ErrorRow::content() const
{
    return m_text->text();
}

void ErrorRow::applyTheme()
{
    if (!m_themeManager)
        return;
    const QColor error = m_themeManager->errorColor();
    // The colour and pixel ratio are drawn into the pixmap, so a theme change needs a new one; a
    // palette change would not recolour it.
    m_icon->setPixmap(IconMap::pixmap(u"exclamationmark.triangle.fill", error, QSize(12, 12), devicePixelRatioF()));
    m_text->setFont(m_themeManager->currentTerminalFont());
    setTextColor(m_text, error);
}

} // namespace Pemrox
