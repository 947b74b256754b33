#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QVBoxLayout;

namespace Pemrox {

class ReadOnlyField;
class SupabaseService;
class ThemeManager;

// The "Profile" page of the settings window: the signed-in account read-only
// (avatar, name, e-mail, user id) or, when nobody is signed in, the prompt and
// the button that opens the browser sign-in. Follows the account service and
// the theme; its only state is the avatar picture, fetched each time the page
// appears. Stands alone; the settings window hosts it.
class ProfileSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 maximumAvatarBytes = 8 * 1024 * 1024;
    static constexpr int avatarTimeoutMs = 20000;

    // On the shared account service and theme manager.
    explicit ProfileSettingsPage(QWidget *parent = nullptr);
    ProfileSettingsPage(SupabaseService &supabase, ThemeManager &themeManager, QWidget *parent = nullptr);
    ~ProfileSettingsPage() override;

    bool isShowingSignedIn() const { return m_showingSignedIn; }
    // The name on the account card ("User" without one); empty when signed out.
    QString shownName() const;
    // The value of the field with this caption, or nothing.
    std::optional<QString> fieldValue(const QString &label) const;
    // The red line under the sign-in button; empty when it is not shown.
    QString errorText() const;
    QPushButton *signInButton() const { return m_signIn; }
    bool hasAvatarImage() const { return !m_avatarImage.isNull(); }
    // Avatar downloads started since the page was made.
    int avatarFetches() const { return m_avatarFetches; }

Q_SIGNALS:
    // A download ended, with or without a picture.
    void avatarFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildSignedIn();
    QWidget *buildSignedOut();
    void applyTheme();
    void loadAvatar();

    QPointer<SupabaseService> m_supabase;
    QPointer<ThemeManager> m_themeManager;
    QNetworkAccessManager *m_network;
    QImage m_avatarImage;
    int m_avatarFetches = 0;
    QVBoxLayout *m_layout;
    QWidget *m_header;
    QWidget *m_body = nullptr;
    bool m_showingSignedIn = false;
    QLabel *m_name = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_errorRow = nullptr;
    QPushButton *m_signIn = nullptr;
    QWidget *m_avatar = nullptr;
    QList<ReadOnlyField *> m_fields;
};

} // namespace Pemrox
