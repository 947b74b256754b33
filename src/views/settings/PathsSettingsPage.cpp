/*
 * Builds the Paths page and keeps two stored paths, the browser's and the script interpreter's, in
 * step with their fields. Typed text, a picked file, a detected browser or a quick button ends in
 * the store function of its path, which writes the setting, syncs the field and redraws the
 * verdict. The browser's verdict is kept in m_validity and m_detected, which applyFieldLook turns
 * into outline, symbol and text; the interpreter's is worked out from the setting whenever it is
 * needed. The constructor leaves the browser's verdict and the quick buttons' paths empty, and
 * showEvent fills them in.
 */
#include "views/settings/PathsSettingsPage.h"

#include "ai/CodeJob.h"
#include "platform/UserDefaults.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/settings/SettingsWidgets.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// The small square buttons beside the field: text colour on black at 30 %.
ButtonStyle iconButtonStyle()
{
    ButtonStyle style;
    style.foreground = CardColor::role(ThemeColorRole::text);
    style.fill = CardColor::fixed(Qt::black, 0.3);
    style.padding = QMargins(10, 10, 10, 10);
    style.symbolSide = 14;
    style.pressedOpacity = 0.7;
    return style;
}

// The look of a quick button: accent fill when its target exists, muted text on a darker fill when
// not. The constructor starts with the first look, and updateQuickButtons replaces it on each
// show.
ButtonStyle quickButtonStyle(bool exists)
{
    ButtonStyle style;
    style.font = cardFont(12, QFont::Medium);
    style.foreground = exists ? CardColor::role(ThemeColorRole::text) : CardColor::role(ThemeColorRole::muted);
    style.fill = exists ? CardColor::role(ThemeColorRole::accent, 0.2) : CardColor::fixed(Qt::black, 0.2);
    style.padding = QMargins(12, 6, 12, 6);
    style.radius = 6;
    return style;
}

// A card of the page: black at 20 % with its symbol, title and subtitle;
// the rows go into the returned layout.
std::pair<QWidget *, QVBoxLayout *> makePathCard(ThemeManager &theme, const QString &symbol, const QString &title,
                                                 const QString &subtitle, QWidget *parent)
{
    // The painter captures nothing, as its colours are fixed and do not follow the theme. The card
    // belongs to parent and the layout to the card, so the caller gets plain pointers and deletes
    // neither.
    auto *card = new PaintedBox(
        [](QPainter &p, const QRectF &rect) {
            paintContinuousBox(p, rect, 12, withOpacity(Qt::black, 0.2), Qt::transparent);
        },
        parent);
    auto *cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(20, 20, 20, 20);
    cardStack->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(new ThemedSymbol(theme, symbol, 18, CardColor::role(ThemeColorRole::accent), card), 0,
                       Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeSettingsLabel(theme, title, ThemeColorRole::text, cardFont(16, QFont::DemiBold), card));
    texts->addWidget(makeSettingsLabel(theme, subtitle, ThemeColorRole::muted, cardFont(12), card));
    heading->addLayout(texts, 1);
    cardStack->addLayout(heading);
    return {card, cardStack};
}

} // namespace

// Builds the widgets, makes the connections, then applies the first look. No path is checked here:
// m_validity is still empty, so the outline starts muted and both status rows stay hidden until
// the page is shown.
PathsSettingsPage::PathsSettingsPage(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_locations(BrowserPaths::standardLocations())
{
    ThemeManager &theme = *services.themeManager;
    auto *stack = settingsPageColumn(this, u"Paths"_qs,
                                     u"Configure paths for external applications"_qs,
                                     u"folder.fill"_qs, theme);

    auto [card, cardStack] = makePathCard(theme, u"globe"_qs, u"Browser Path"_qs,
                                          u"Path to Chrome, Chromium, or Edge for browser automation"_qs, this);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(12);
    m_field = new QLineEdit(card);
    m_field->setPlaceholderText(u"e.g., /usr/bin/google-chrome"_qs);
    m_field->setFont(monoCardFont(13));
    // Filling the field from the setting does not store it again, because QLineEdit emits
    // textEdited for the user's edits and not for setText.
    m_field->setText(services.defaults->stringValue(BrowserPaths::settingKey));
    m_field->setAccessibleName(u"Browser Path"_qs);
    fieldRow->addWidget(m_field, 1);
    auto *browse = new StyledButton(theme, iconButtonStyle(), {}, u"folder"_qs, card);
    browse->setToolTip(u"Select Browser Executable"_qs);
    browse->setObjectName(u"browseButton"_qs);
    connect(browse, &QAbstractButton::clicked, this, [this] { browseForBrowser(); });
    fieldRow->addWidget(browse);
    auto *detect = new StyledButton(theme, iconButtonStyle(), {}, u"magnifyingglass"_qs, card);
    detect->setToolTip(u"Detect an installed browser"_qs);
    detect->setObjectName(u"detectButton"_qs);
    connect(detect, &QAbstractButton::clicked, this, &PathsSettingsPage::autoDetectBrowser);
    fieldRow->addWidget(detect);
    cardStack->addLayout(fieldRow);
    // Typing stores every change and checks it.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { store(text); });

    // The symbol and text sit in a widget of their own, so that hiding this one widget hides the
    // whole line.
    m_validityRow = new QWidget(card);
    auto *validityLine = new QHBoxLayout(m_validityRow);
    validityLine->setContentsMargins(0, 0, 0, 0);
    validityLine->setSpacing(8);
    m_validitySymbol = new ThemedSymbol(theme, u"checkmark.circle.fill"_qs, 12, CardColor::role(ThemeColorRole::success),
                                        m_validityRow);
    validityLine->addWidget(m_validitySymbol, 0, Qt::AlignVCenter);
    m_validityText = makeSettingsLabel(theme, {}, ThemeColorRole::success, cardFont(12), m_validityRow);
    validityLine->addWidget(m_validityText, 1);
    cardStack->addWidget(m_validityRow);

    m_detectionRow = new QWidget(card);
    auto *detectionLine = new QHBoxLayout(m_detectionRow);
    detectionLine->setContentsMargins(0, 0, 0, 0);
    detectionLine->setSpacing(8);
    detectionLine->addWidget(new ThemedSymbol(theme, u"info.circle.fill"_qs, 12, CardColor::role(ThemeColorRole::accent),
                                              m_detectionRow),
                             0, Qt::AlignVCenter);
    m_detectionText = makeSettingsLabel(theme, {}, ThemeColorRole::muted, cardFont(12), m_detectionRow);
    detectionLine->addWidget(m_detectionText, 1);
    cardStack->addWidget(m_detectionRow);
    stack->addWidget(card);
    // This call creates the interpreter's field, symbol and label, which applyInterpreterLook uses
    // without null checks. It has to come before that function is connected to the theme below.
    stack->addWidget(makeInterpreterCard());

    auto *quick = new QVBoxLayout;
    quick->setSpacing(12);
    quick->addWidget(makeSettingsLabel(theme, u"Quick Actions"_qs, ThemeColorRole::text, cardFont(14, QFont::DemiBold), this));
    auto *quickRow = new QHBoxLayout;
    quickRow->setSpacing(12);
    // The order matters: updateQuickButtons pairs each button with the browser location at the
    // same index. "Clear" comes last so that, with three locations at indexes 0 to 2, index 3 has
    // no partner and keeps an empty path.
    for (const QString &title : {u"Chrome"_qs, u"Chromium"_qs, u"Edge"_qs, u"Clear"_qs}) {
        auto *button = new StyledButton(theme, quickButtonStyle(true), title, {}, this);
        quickRow->addWidget(button);
        // The path is left empty for now; updateQuickButtons fills it in when the page is shown.
        m_quickButtons.emplace_back(button, QString());
        // The click looks up its path in m_quickButtons at that moment instead of capturing it,
        // since the paths change whenever the page is shown. Storing a path does not alter the
        // vector, so the reference stays valid during the loop.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            for (const auto &[each, path] : m_quickButtons)
                if (each == button)
                    selectQuickPath(path);
        });
    }
    quickRow->addStretch(1);
    quick->addLayout(quickRow);
    stack->addLayout(quick);
    stack->addStretch(1);

    // The field colours are computed values handed to the field, so they must be computed again
    // when the theme changes.
    connect(&theme, &ThemeManager::appearanceChanged, this, &PathsSettingsPage::applyFieldLook);
    connect(&theme, &ThemeManager::appearanceChanged, this, &PathsSettingsPage::applyInterpreterLook);
    m_validityRow->hide();
    m_detectionRow->hide();
    applyFieldLook();
}

// Only replaces the list; the quick buttons keep their old paths until updateQuickButtons runs on
// the next show. Keep the entries in the order of the button titles, and at most three of them, or
// "Clear" would be paired with a location.
void PathsSettingsPage::setBrowserLocations(std::vector<BrowserLocation> locations)
{
    m_locations = std::move(locations);
}

// Reads the setting, not the field, so it gives what was last stored.
QString PathsSettingsPage::browserPath() const
{
    return m_services.defaults->stringValue(BrowserPaths::settingKey);
}

void PathsSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They are skipped so that they do not start another detection.
    if (event->spontaneous())
        return;
    // Looked at again each time the page is shown.
    updateQuickButtons();
    // A stored path is checked again on each show because the file may have been removed or
    // changed in between. Only an empty setting starts detection, so a path the user chose is
    // never replaced here, even if it no longer works.
    const QString path = browserPath();
    if (path.isEmpty())
        autoDetectBrowser();
    else
        validatePath(path);
}

// The one way a browser path gets saved. The path is written before it is checked, so an unusable
// or half-typed path is stored too and merely marked as an error.
void PathsSettingsPage::store(const QString &path)
{
    m_services.defaults->setValue(BrowserPaths::settingKey, path);
    // When the call comes from typing, the texts already match and setText is skipped; calling it
    // would move the cursor to the end and drop the undo history at every key. Paths from the
    // dialog, detection or a quick button do differ and are copied in.
    if (m_field->text() != path)
        m_field->setText(path);
    validatePath(path);
}

// Sets m_validity and m_detected together and then redraws; it neither stores the path nor changes
// the field. The family name is kept only for a runnable path, so a name from an earlier path
// cannot linger.
void PathsSettingsPage::validatePath(const QString &path)
{
    if (path.isEmpty()) {
        m_validity = Validity::empty;
        m_detected.clear();
    } else if (BrowserPaths::isRunnable(path)) {
        m_validity = Validity::valid;
        m_detected = BrowserPaths::familyName(path);
    } else {
        // The path is known not to be runnable here, so existence alone picks the message. An
        // existing folder such as "/usr" becomes notRunnable, a mistyped name becomes missing.
        m_validity = QFileInfo::exists(path) ? Validity::notRunnable : Validity::missing;
        m_detected.clear();
    }
    applyFieldLook();
}

// A hit goes through store and so replaces the current path, is saved and gets checked. Without a
// hit the setting, the field and m_validity stay as they were, and only the detection line
// changes.
void PathsSettingsPage::autoDetectBrowser()
{
    if (const auto found = BrowserPaths::detect(m_locations)) {
        store(*found);
        return;
    }
    m_detected = u"No browser detected"_qs;
    applyFieldLook();
}

// Opens the picker without blocking and returns it. The pointer is good only until the dialog
// closes, because the dialog deletes itself then.
QFileDialog *PathsSettingsPage::browseForBrowser()
{
    // A second click brings the open dialog forward instead of stacking another. m_dialog is a
    // QPointer, so it turns null once the closed dialog is deleted, and the next click makes a new
    // one.
    if (m_dialog) {
        m_dialog->raise();
        return m_dialog;
    }
    auto *dialog = new QFileDialog(window(), u"Select Browser Executable"_qs, BrowserPaths::dialogFolder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) {
        if (!file.isEmpty())
            store(file);
    });
    m_dialog = dialog;
    // open() shows the dialog modal to its window and returns at once; the chosen file arrives
    // later through fileSelected. Cancelling stores nothing.
    dialog->open();
    return dialog;
}

// An empty path, as "Clear" passes, empties the setting and the field and hides both status rows.
void PathsSettingsPage::selectQuickPath(const QString &path)
{
    store(path);
}

// Pairs buttons and locations by index and looks for the installed browsers again, so a browser
// installed or removed since the last show is noticed.
void PathsSettingsPage::updateQuickButtons()
{
    for (std::size_t i = 0; i < m_quickButtons.size(); ++i) {
        auto &[button, path] = m_quickButtons[i];
        // These are the values for a button without a location: enabled, with an empty path. That
        // is what makes "Clear" work.
        bool exists = true;
        path.clear();
        if (i < m_locations.size()) {
            const auto installed = BrowserPaths::installedPath(m_locations[i]);
            exists = installed.has_value();
            // If nothing is installed, the first listed path is kept, or an empty string if the
            // list has none. The button is disabled in that case, so a click cannot select it.
            path = installed.value_or(m_locations[i].paths.value(0));
        }
        button->setStyle(quickButtonStyle(exists));
        button->setEnabled(exists);
    }
}

// Redraws the field and both status rows from m_validity, m_detected and the theme. It changes no
// state, so it can run at any time after the constructor has made the widgets.
void PathsSettingsPage::applyFieldLook()
{
    ThemeManager &theme = *m_services.themeManager;
    const QColor outline = isOutlineError() ? theme.errorColor() : withOpacity(theme.mutedColor(), 0.3);
    applySettingsFieldLook(m_field, theme.textColor(), withOpacity(Qt::black, 0.3), outline, QMargins(12, 12, 12, 12));
    m_validityRow->setVisible(m_validity != Validity::empty);
    // The empty state also gets the error colour and symbol, which does not show because its row
    // was hidden just above.
    const bool valid = m_validity == Validity::valid;
    const CardColor color = CardColor::role(valid ? ThemeColorRole::success : ThemeColorRole::error);
    m_validitySymbol->setSymbol(valid ? u"checkmark.circle.fill"_qs : u"xmark.circle.fill"_qs);
    m_validitySymbol->setColor(color);
    m_validityText->setColor(color);
    switch (m_validity) {
    case Validity::empty:
        m_validityText->clear();
        break;
    case Validity::valid:
        m_validityText->setText(u"Valid browser path"_qs);
        break;
    case Validity::missing:
        m_validityText->setText(u"Browser not found at this path"_qs);
        break;
    case Validity::notRunnable:
        m_validityText->setText(u"Not an executable file: a browser cannot be started from this path"_qs);
        break;
    }
    m_detectionRow->setVisible(!m_detected.isEmpty());
    m_detectionText->setText(u"Detected: "_qs + m_detected);
}

QString PathsSettingsPage::validityText() const
{
    // isHidden() tells whether the row itself was hidden, whereas isVisible() would also be false
    // while the page is not on screen. The text can thus be read before the page is shown.
    return m_validityRow->isHidden() ? QString() : m_validityText->text();
}

QString PathsSettingsPage::detectionText() const
{
    return m_detectionRow->isHidden() ? QString() : m_detectionText->text();
}

// Builds the second card and fills it from the setting. It ends by applying the look, so a stored
// interpreter is judged at construction, unlike the browser path, which waits for the page to be
// shown.
QWidget *PathsSettingsPage::makeInterpreterCard()
{
    ThemeManager &theme = *m_services.themeManager;
    auto [card, cardStack] = makePathCard(
        theme, u"terminal"_qs, u"Swift Interpreter"_qs,
        u"The swift program that runs the assistant's scripts; empty: swift on PATH"_qs, this);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_interpreterField = new QLineEdit(card);
    m_interpreterField->setPlaceholderText(u"e.g., /usr/bin/swift"_qs);
    m_interpreterField->setFont(monoCardFont(13));
    m_interpreterField->setAccessibleName(u"Swift Interpreter"_qs);
    m_interpreterField->setText(interpreterPath());
    row->addWidget(m_interpreterField, 1);
    auto *browse = new StyledButton(theme, iconButtonStyle(), {}, u"folder"_qs, card);
    browse->setToolTip(u"Select Swift Interpreter"_qs);
    browse->setObjectName(u"browseInterpreterButton"_qs);
    connect(browse, &QAbstractButton::clicked, this, [this] { browseForInterpreter(); });
    row->addWidget(browse);
    cardStack->addLayout(row);
    connect(m_interpreterField, &QLineEdit::textEdited, this, [this](const QString &text) { storeInterpreter(text); });

    auto *validity = new QHBoxLayout;
    validity->setSpacing(8);
    m_interpreterSymbol = new ThemedSymbol(theme, u"checkmark.circle.fill"_qs, 12,
                                           CardColor::role(ThemeColorRole::success), card);
    validity->addWidget(m_interpreterSymbol, 0, Qt::AlignVCenter);
    m_interpreterValidity = makeSettingsLabel(theme, {}, ThemeColorRole::success, cardFont(12), card);
    validity->addWidget(m_interpreterValidity, 1);
    cardStack->addLayout(validity);
    applyInterpreterLook();
    return card;
}

QString PathsSettingsPage::interpreterPath() const
{
    return m_services.defaults->stringValue(CodeJob::interpreterSettingKey);
}

// Judges the stored path with outer spaces removed, while the setting keeps them. isFile() is
// needed because folders usually carry the execute permission too. A bare name is taken relative
// to the working directory and not searched on PATH. An empty path gives false, so callers must
// test for it separately.
bool PathsSettingsPage::isInterpreterValid() const
{
    const QFileInfo info(interpreterPath().trimmed());
    return info.isFile() && info.isExecutable();
}

QString PathsSettingsPage::interpreterValidityText() const
{
    const QString path = interpreterPath().trimmed();
    // Empty is a permitted setting, not an error, so it gets no message; applyInterpreterLook
    // relies on this to tell the two apart.
    if (path.isEmpty())
        return {};
    if (isInterpreterValid())
        return u"Executable file"_qs;
    return QFileInfo::exists(path) ? u"Not an executable file: scripts cannot run with it"_qs
                                   : u"Nothing at this path: scripts cannot run with it"_qs;
}

// Saves first, because applyInterpreterLook reads the path back from the setting. As in store, the
// comparison leaves the cursor alone while the user types.
void PathsSettingsPage::storeInterpreter(const QString &path)
{
    m_services.defaults->setValue(CodeJob::interpreterSettingKey, path);
    if (m_interpreterField->text() != path)
        m_interpreterField->setText(path);
    applyInterpreterLook();
}

// Works like the browser's picker: it returns at once, stores the file when one is chosen, and the
// dialog deletes itself on closing.
QFileDialog *PathsSettingsPage::browseForInterpreter()
{
    auto *dialog = new QFileDialog(window(), u"Select Swift Interpreter"_qs, u"/usr/bin"_qs);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) {
        if (!file.isEmpty())
            storeInterpreter(file);
    });
    dialog->open();
    return dialog;
}

void PathsSettingsPage::applyInterpreterLook()
{
    ThemeManager &theme = *m_services.themeManager;
    const QString text = interpreterValidityText();
    // An empty text means an empty path, which isInterpreterValid alone would reject. Testing it
    // first keeps the outline muted for the default.
    const bool valid = text.isEmpty() || isInterpreterValid();
    applySettingsFieldLook(m_interpreterField, theme.textColor(), withOpacity(Qt::black, 0.3),
                           valid ? withOpacity(theme.mutedColor(), 0.3) : theme.errorColor(), QMargins(12, 12, 12, 12));
    const CardColor color = CardColor::role(valid ? ThemeColorRole::success : ThemeColorRole::error);
    m_interpreterSymbol->setSymbol(valid ? u"checkmark.circle.fill"_qs : u"xmark.circle.fill"_qs);
    m_interpreterSymbol->setColor(color);
    m_interpreterSymbol->setVisible(!text.isEmpty());
    m_interpreterValidity->setColor(color);
    m_interpreterValidity->setText(text);
    m_interpreterValidity->setVisible(!text.isEmpty());
}

// Finds a button by its visible title, compared exactly; an unknown title gives null.
StyledButton *PathsSettingsPage::quickButton(const QString &title) const
{
    for (const auto &[button, path] : m_quickButtons)
        if (button->text() == title)
            return button;
    return nullptr;
}

} // namespace Pemrox
