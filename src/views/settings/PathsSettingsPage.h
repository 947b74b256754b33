#pragma once

#include "views/settings/BrowserPaths.h"
#include "views/settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QFileDialog;
class QLineEdit;

namespace Pemrox {

class CardLabel;
class StyledButton;

// The "Paths" page: the browser that browser automation starts, stored at
// once under "browserPath". Every change is checked (an executable file
// counts; a folder or a plain file does not) and its family named; the
// folder button picks a file, the magnifier detects an installed browser, and
// quick buttons set Chrome, Chromium, Edge or clear the path. Shown with an
// empty setting, it detects a browser by itself.
//
// A second card names the Swift interpreter of the AI's scripts, stored at
// once under "swiftInterpreterPath" (empty: swift on the login PATH); every
// change is checked for an executable file.
class PathsSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    enum class Validity { empty, valid, missing, notRunnable };

    explicit PathsSettingsPage(const SettingsServices &services, QWidget *parent = nullptr);

    // Where detection and the quick buttons look (tests give their own); before the page shows.
    void setBrowserLocations(std::vector<BrowserLocation> locations);

    QString browserPath() const;
    QLineEdit *pathField() const { return m_field; }
    Validity validity() const { return m_validity; }
    // The validity line ("Valid browser path", ...); empty while hidden.
    QString validityText() const;
    // "Detected: ..."; empty while hidden.
    QString detectionText() const;
    // The outline of the field: muted unless the path is not usable.
    bool isOutlineError() const { return m_validity == Validity::missing || m_validity == Validity::notRunnable; }
    StyledButton *quickButton(const QString &title) const;

    void validatePath(const QString &path);
    void autoDetectBrowser();
    QFileDialog *browseForBrowser();
    void selectQuickPath(const QString &path);

    QLineEdit *interpreterField() const { return m_interpreterField; }
    QString interpreterPath() const;
    // "Executable file" or why it cannot run scripts; empty for an empty path.
    QString interpreterValidityText() const;
    bool isInterpreterValid() const;
    void storeInterpreter(const QString &path);
    QFileDialog *browseForInterpreter();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void store(const QString &path);
    void applyFieldLook();
    void updateQuickButtons();
    QWidget *makeInterpreterCard();
    void applyInterpreterLook();

    SettingsServices m_services;
    std::vector<BrowserLocation> m_locations;
    QLineEdit *m_field;
    QWidget *m_validityRow;
    class ThemedSymbol *m_validitySymbol;
    CardLabel *m_validityText;
    QWidget *m_detectionRow;
    CardLabel *m_detectionText;
    std::vector<std::pair<StyledButton *, QString>> m_quickButtons;
    QPointer<QFileDialog> m_dialog;
    Validity m_validity = Validity::empty;
    QString m_detected;
    bool m_shownOnce = false;
    QLineEdit *m_interpreterField = nullptr;
    CardLabel *m_interpreterValidity = nullptr;
    class ThemedSymbol *m_interpreterSymbol = nullptr;
};

} // namespace Pemrox
