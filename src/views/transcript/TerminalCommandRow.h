#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;

namespace Pemrox {

class ThemeManager;

// The echo of a command entry: "➜", the short name of its folder and the
// command line. A command that went to the AI assistant shows "/ai", its
// prompt cut to one line, and the badge of the agent that answered. Built by
// HistoryEntryRow (which adds the status badge); holds no state beyond what
// it shows and redraws on every theme or font change.
class TerminalCommandRow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int displayLimit = 120;

    TerminalCommandRow(const QString &path, const QString &content, const std::optional<QString> &agentName,
                       ThemeManager &themeManager, QWidget *parent = nullptr);

    void setValues(const QString &path, const QString &content, const std::optional<QString> &agentName);

    // "~" for exactly the home folder, else the last folder name ("/" for the root).
    static QString promptDirectory(const QString &path, const QString &homePath);
    static bool hasAIPrefix(const QString &content);
    static bool isAICommand(const QString &content, const std::optional<QString> &agentName);
    // The prompt of an AI command: prefix removed, blanks and tabs trimmed,
    // cut to 117 characters and "..." from 121 characters on.
    static QString displayCommand(const QString &content);
    // Emoji and label of the agent, or none.
    static std::optional<std::pair<QString, QString>> agentBadge(const QString &content,
                                                                 const std::optional<QString> &agentName);

    // What is drawn, for tests and accessibility.
    QString directoryText() const;
    QString commandText() const;
    bool showsAILabel() const;
    std::optional<std::pair<QString, QString>> shownBadge() const;

private:
    void rebuild();
    void applyTheme();

    QString m_path;
    QString m_content;
    std::optional<QString> m_agentName;
    QPointer<ThemeManager> m_themeManager;
    QHBoxLayout *m_layout;
    QLabel *m_arrow;
    QLabel *m_directory;
    QLabel *m_aiLabel = nullptr;
    QLabel *m_command = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_badgeEmoji = nullptr;
    QLabel *m_badgeLabel = nullptr;
};

// The text of an error entry behind a warning triangle, in the error colour.
class ErrorRow final : public QWidget
{
    Q_OBJECT

public:
    ErrorRow(const QString &content, ThemeManager &themeManager, QWidget *parent = nullptr);

    void setContent(const QString &content);
    QString content() const;

private:
    void applyTheme();

    QPointer<ThemeManager> m_themeManager;
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace Pemrox
