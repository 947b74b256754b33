#pragma once

#include "session/HistoryEntry.h"

#include <QPointer>
#include <QWidget>


namespace Pemrox {

class CardLabel;
class ThemeManager;

// What a rich entry shows while no card is registered for its type: a small
// framed box with the type's name and the start of its content.
class FallbackCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qsizetype shownCharacters = 160;

    FallbackCard(EntryType type, const QString &content, ThemeManager &themeManager, QWidget *parent = nullptr);

    void setContent(const QString &content);
    // The content on one line, cut to 160 characters with "…".
    static QString shortened(const QString &content);

    QString typeText() const;
    QString contentText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyFonts();

    QPointer<ThemeManager> m_themeManager;
    CardLabel *m_type;
    CardLabel *m_content;
};

} // namespace Pemrox
