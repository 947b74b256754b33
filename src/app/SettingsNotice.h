#pragma once

class QMessageBox;
class QWidget;

namespace Pemrox {

class UserDefaults;

// Tells the user, over the window, that the settings file could not be used
// at this start: which file was set aside and what the app started with.
// Null, and nothing shown, when the file was fine. The box is not modal to
// the app and deletes itself when closed.
QMessageBox *showSettingsLoadNotice(const UserDefaults &defaults, QWidget *window);

} // namespace Pemrox
