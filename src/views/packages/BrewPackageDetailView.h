#pragma once

#include "appearance/ThemeManager.h"
#include "packages/BrewService.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>

class QGridLayout;

namespace Pemrox {

class CardButton;
class CardLabel;
class FlowLayout;
class SymbolView;

// The sheet of one package's details over the window: a modal 450×500
// dialog with the header, description, information grid, dependency and
// conflict chips and the footer's Homepage and Install or Uninstall
// buttons. It runs nothing: Install, Uninstall and Close call the market's
// actions; Escape or the window's close count as Close. A cask offers
// "macOS only" in place of an action (Homebrew installs formulae only here).
class BrewPackageDetailView final : public QDialog
{
    Q_OBJECT

public:
    BrewPackageDetailView(const BrewPackageDetail &detail, std::function<void()> onInstall,
                          std::function<void()> onUninstall, std::function<void()> onDismiss, ThemeManager &theme,
                          QWidget *parent = nullptr);

    const BrewPackageDetail &detail() const { return m_detail; }
    // The title: appName whenever the record has one, else name.
    static QString title(const BrewPackageDetail &detail);
    // The Information cells (title, value) in order.
    static QList<std::pair<QString, QString>> informationCells(const BrewPackageDetail &detail);

    // Opens the home page as a web link (http or https with a host only).
    void openHomepage() const;

    // For tests.
    CardLabel *titleLabel() const { return m_title; }
    QGridLayout *informationGrid() const { return m_grid; }
    FlowLayout *dependencyFlow() const { return m_dependencies; }
    FlowLayout *conflictFlow() const { return m_conflicts; }
    CardButton *homepageButton() const { return m_homepageButton; }
    CardButton *actionButton() const { return m_actionButton; }
    CardButton *closeButton() const { return m_closeButton; }
    QWidget *macOSOnlyLabel() const { return m_macOSOnly; }
    bool hasAppIcon() const { return m_appIcon.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    FlowLayout *chips(QLayout *column, const QString &heading, const QStringList &items, ThemeColorRole role);

    BrewPackageDetail m_detail;
    std::function<void()> m_onInstall;
    std::function<void()> m_onUninstall;
    std::function<void()> m_onDismiss;
    QPointer<ThemeManager> m_theme;
    std::optional<QImage> m_appIcon;
    QWidget *m_icon = nullptr;
    CardLabel *m_title = nullptr;
    QGridLayout *m_grid = nullptr;
    FlowLayout *m_dependencies = nullptr;
    FlowLayout *m_conflicts = nullptr;
    CardButton *m_homepageButton = nullptr;
    CardButton *m_actionButton = nullptr;
    CardButton *m_closeButton = nullptr;
    QWidget *m_macOSOnly = nullptr;
};

} // namespace Pemrox
