#pragma once

#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace Pemrox {

class CardLabel;

// The header that opens every settings page: the title (24-point bold, text
// colour) over the subtitle (14-point, muted), a flexible space, and on the
// right the page's symbol (16-point, accent) on a 40-point circle of the
// accent at 20 %. Follows the theme by itself.
class SettingsPageHeader final : public QWidget
{
    Q_OBJECT

public:
    SettingsPageHeader(const QString &title, const QString &subtitle, const QString &icon, ThemeManager &themeManager,
                       QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QString icon() const { return m_icon; }

private:
    QPointer<ThemeManager> m_themeManager;
    QString m_icon;
    CardLabel *m_title;
    CardLabel *m_subtitle;
};

// A settings page's column: no margins, 24 between sections, opened by the
// page's header.
QVBoxLayout *settingsPageColumn(QWidget *page, const QString &title, const QString &subtitle, const QString &icon,
                                ThemeManager &themeManager);

} // namespace Pemrox
