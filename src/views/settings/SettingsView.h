#pragma once

#include "views/settings/SettingsServices.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace Pemrox {

class SettingsMenuItem;
class SettingsPageRegistry;
class StyledButton;

// The settings sheet: a fixed 800 x 600 window-modal dialog over the main
// window. On the left the sidebar (three window dots, one entry per page of
// the settings-page registry, "Log out" while signed in); on the right the
// chosen page in a scroll view above the "Cancel" / "Save Changes" footer.
// Pages write their settings at once, so every way out (red dot, both
// footer buttons, Escape) only closes the sheet. Opens on the first page
// (Profile); each opening is a new sheet.
class SettingsView final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 800;
    static constexpr int sheetHeight = 600;
    static constexpr int sidebarWidth = 220;

    SettingsView(SettingsPageRegistry &registry, SettingsServices services, QWidget *parent = nullptr);
    ~SettingsView() override;

    QString selectedPageId() const { return m_selectedId; }
    // Shows the page with this id; the page already shown stays as it is.
    void selectPage(const QString &id);
    QWidget *currentPage() const { return m_page; }

    // Sidebar entries in order, as their ids.
    QStringList sidebarPageIds() const;
    QAbstractButton *menuItem(const QString &id) const;
    QAbstractButton *logOutButton() const;
    QAbstractButton *cancelButton() const;
    QAbstractButton *saveButton() const;
    // The window dots: red closes, yellow and green do nothing.
    QAbstractButton *windowDot(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildSidebar();
    void showPage(const QString &id);
    void updateLogOut();

    QPointer<SettingsPageRegistry> m_registry;
    SettingsServices m_services;
    QString m_selectedId;
    QVBoxLayout *m_menu;
    std::vector<SettingsMenuItem *> m_items;
    std::vector<QAbstractButton *> m_dots;
    StyledButton *m_logOut;
    StyledButton *m_cancel;
    StyledButton *m_save;
    QScrollArea *m_scroll;
    QVBoxLayout *m_pageStack;
    QPointer<QWidget> m_page;
};

} // namespace Pemrox
