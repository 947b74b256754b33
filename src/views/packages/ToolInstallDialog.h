#pragma once

#include "appearance/ThemeManager.h"
#include "packages/DependencyManager.h"

#include <QDialog>
#include <QPointer>

#include <functional>

namespace Pemrox {

class CardButton;
class CardLabel;

// The consent dialog of the developer-tool set-up: the missing tools and
// where they come from, "Install" or "Cancel" (Escape and the window's close
// count as Cancel). Drawn in the current theme.
class ToolInstallDialog final : public QDialog
{
public:
    static inline const QString title = QStringLiteral("Install Development Tools?");

    ToolInstallDialog(ThemeManager &theme, const QList<DevTool> &missing, QWidget *parent = nullptr);

    // Opens the dialog over parent, brings it to the front and calls answer
    // once with the choice; the dialog deletes itself after.
    static ToolInstallDialog *ask(ThemeManager &theme, QWidget *parent, const QList<DevTool> &missing,
                                  std::function<void(bool install)> answer);

    // For tests.
    CardLabel *informativeLabel() const { return m_text; }
    CardButton *installButton() const { return m_install; }
    CardButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    CardLabel *m_text = nullptr;
    CardButton *m_install = nullptr;
    CardButton *m_cancel = nullptr;
};

} // namespace Pemrox
