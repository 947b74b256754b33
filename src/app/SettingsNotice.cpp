/*
 * Turns the problem recorded while loading the settings into a warning box, titled by whether the
 * last good settings were restored.
 */
#include "app/SettingsNotice.h"

#include "platform/UserDefaults.h"

#include <QMessageBox>

namespace Pemrox {

QMessageBox *showSettingsLoadNotice(const UserDefaults &defaults, QWidget *window)
{
    const auto &problem = defaults.loadProblem();
    if (!problem)
        return nullptr;
    auto *box = new QMessageBox(QMessageBox::Warning,
                                problem->restoredLastGood ? QStringLiteral("Settings Restored")
                                                          : QStringLiteral("Settings Reset"),
                                problem->description(), QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("settingsLoadNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the caller is not held up; a caller that keeps the pointer must
    // expect the box to vanish when closed.
    box->open();
    return box;
}

} // namespace Pemrox
