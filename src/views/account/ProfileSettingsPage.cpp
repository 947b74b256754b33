/*
 * Builds the account page of the settings window from the state of SupabaseService and the colours
 * of ThemeManager. A change signal from either throws away the page body and builds a new one,
 * signed in or signed out. The avatar takes its own path: showing the page starts a download, the
 * reply handlers collect and decode the bytes, and the picture stays in m_avatarImage across
 * rebuilds. The widget pointers belong to the current body only, and the accessors read null as
 * not shown.
 */
#include "views/account/ProfileSettingsPage.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "account/SupabaseService.h"
#include "appearance/ColorHex.h"
#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "views/kit/CardStyle.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/ReadOnlyField.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace Pemrox {

namespace {

// The avatar box is 4 px larger than avatarSide to leave room for the dot, so a change to either
// size has to be checked against that margin.
constexpr qreal avatarSide = 80;
constexpr qreal statusDotSide = 16;
// The system's green and red, the two fixed colours of the page.
const QColor statusGreen = SystemColor::green;
const QColor standardRed = SystemColor::red;

// Plain text keeps markup in a display name or an error message from being rendered. The colour is
// fixed here; a theme change reaches the label only because rebuild() makes a new one.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The avatar address when it is one the page may fetch (http or https with a host).
std::optional<QUrl> avatarAddress(const std::optional<SimpleUserInfo> &user)
{
    if (!user || !user->avatarURL || user->avatarURL->isEmpty())
        return std::nullopt;
    // A relative address such as "/me.png" has no host and is refused, and an ftp address is
    // refused for its scheme. QUrl keeps the scheme in lower case, so "HTTPS" passes too.
    const QUrl url(*user->avatarURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

} // namespace

ProfileSettingsPage::ProfileSettingsPage(QWidget *parent)
    : ProfileSettingsPage(SupabaseService::shared(), ThemeManager::shared(), parent)
{
}

ProfileSettingsPage::ProfileSettingsPage(SupabaseService &supabase, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_supabase(&supabase)
    , m_themeManager(&themeManager)
    , m_network(new QNetworkAccessManager(this))
    , m_layout(new QVBoxLayout(this))
    , m_header(nullptr)
{
    // Without this a child widget would not paint the Window colour that applyTheme() sets.
    setAutoFillBackground(true);
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(0);
    connect(&supabase, &SupabaseService::stateChanged, this, &ProfileSettingsPage::rebuild);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &ProfileSettingsPage::rebuild);
    rebuild();
}

ProfileSettingsPage::~ProfileSettingsPage() = default;

void ProfileSettingsPage::applyTheme()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_themeManager->backgroundColor());
    setPalette(palette);
}

// Builds the page anew from the account state; the old widgets go later, as
// the change may come from a click on one of them.
void ProfileSettingsPage::rebuild()
{
    // Both are QPointers and turn null when their object is destroyed, so a late call leaves the
    // page as it is.
    if (!m_supabase || !m_themeManager)
        return;
    applyTheme();
    // deleteLater() acts only when control is back in the event loop. Until then the old body has
    // to be hidden and out of the layout, or both bodies would take up space together.
    if (m_body) {
        m_body->hide();
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    // These point into the old body. Clearing them keeps the accessors and the avatar handler away
    // from widgets about to be deleted; the build methods set only those that their state shows.
    m_name = nullptr;
    m_error = nullptr;
    m_errorRow = nullptr;
    m_signIn = nullptr;
    m_avatar = nullptr;
    m_fields.clear();

    ThemeManager &theme = *m_themeManager;
    // Has to exist before the header and the build methods run, as they make their widgets its
    // children.
    m_body = new QWidget(this);
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);

    m_header = new SettingsPageHeader(u"Profile"_qs, u"Your Pemrox account"_qs, u"person.fill"_qs, theme, m_body);
    stack->addWidget(m_header);

    m_showingSignedIn = m_supabase->isAuthenticated();
    stack->addWidget(m_showingSignedIn ? buildSignedIn() : buildSignedOut());
    stack->addStretch(1);
    m_layout->addWidget(m_body);
}

// A missing display name reads "User" on the card but "-" in the field below; a missing e-mail or
// user reads "-" as well.
QWidget *ProfileSettingsPage::buildSignedIn()
{
    ThemeManager &theme = *m_themeManager;
    const auto &user = m_supabase->currentUser();
    const auto displayName = m_supabase->userDisplayName();
    auto *content = new QWidget(m_body);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *card = new QWidget(content);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(0, 8, 0, 0);
    cardRow->setSpacing(24);
    // The callback runs at each paint and reads the picture and the colours then, so a finished
    // download needs only update() and no rebuild.
    auto *avatar = new PaintedBox(
        [this](QPainter &p, const QRectF &) {
            if (!m_themeManager)
                return;
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF circle(0, 0, avatarSide, avatarSide);
            QPainterPath clip;
            clip.addEllipse(circle);
            if (!m_avatarImage.isNull()) {
                // Scales the picture to cover the circle and centres it. A 200 x 100 picture
                // becomes 160 x 80 and starts at x = 40 - 80 = -40, so 40 px are cut off on each
                // side.
                const QSizeF scaled = QSizeF(m_avatarImage.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
                const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                                    scaled.width(), scaled.height());
                // The clip has to be undone before the dot is drawn, because part of the dot lies
                // outside the circle.
                p.save();
                p.setClipPath(clip);
                p.drawImage(target, m_avatarImage);
                p.restore();
            } else {
                p.fillPath(clip, ColorHex::fromHex(u"2a3441"));
                const QSize symbol(32, 32);
                p.drawPixmap(QPointF(circle.center().x() - 16, circle.center().y() - 16),
                             IconMap::pixmap(u"person.fill", m_themeManager->mutedColor(), symbol,
                                             m_avatar ? m_avatar->devicePixelRatioF() : 1.0));
            }
            // The status dot at the bottom-trailing corner, 2 points out.
            const QRectF dot(avatarSide - statusDotSide + 2, avatarSide - statusDotSide + 2, statusDotSide,
                             statusDotSide);
            // The dot spans 66 to 82 px, and half of the 3 px outline takes it to 83.5, just
            // inside the 84 px box. The outline has the page's background colour, so it reads as a
            // gap between dot and picture.
            p.setBrush(statusGreen);
            p.setPen(QPen(m_themeManager->backgroundColor(), 3));
            p.drawEllipse(dot);
        },
        card);
    avatar->setFixedSize(int(avatarSide) + 4, int(avatarSide) + 4);
    m_avatar = avatar;
    cardRow->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(8);
    names->addStretch(1);
    m_name = makeLabel(displayName.value_or(u"User"_qs), cardFont(18, QFont::DemiBold), theme.textColor(), card);
    names->addWidget(m_name);
    names->addWidget(makeLabel(u"Signed in via pemrox"_qs, cardFont(13), theme.mutedColor(), card));
    names->addStretch(1);
    cardRow->addLayout(names);
    cardRow->addStretch(1);
    stack->addWidget(card);

    auto *fields = new QWidget(content);
    auto *fieldStack = new QVBoxLayout(fields);
    fieldStack->setContentsMargins(0, 16, 0, 0);
    fieldStack->setSpacing(20);
    const QString dash = u"-"_qs;
    const QString email = user && user->email ? *user->email : dash;
    const QString id = user ? user->id : dash;
    // The captions are also the keys that fieldValue() looks up, so rewording one changes what
    // callers have to ask for.
    m_fields = {
        new ReadOnlyField(u"Display Name"_qs, displayName.value_or(dash), u"person.crop.rectangle"_qs, theme, fields),
        new ReadOnlyField(u"Email Address"_qs, email, u"envelope"_qs, theme, fields),
        new ReadOnlyField(u"User ID"_qs, id, u"number"_qs, theme, fields),
    };
    for (ReadOnlyField *field : m_fields)
        fieldStack->addWidget(field);
    auto *note = makeLabel(u"Profile information is managed by pemrox."_qs, cardFont(12), theme.mutedColor(),
                           fields);
    note->setContentsMargins(0, 4, 0, 0);
    fieldStack->addWidget(note);
    stack->addWidget(fields);
    return content;
}

QWidget *ProfileSettingsPage::buildSignedOut()
{
    ThemeManager &theme = *m_themeManager;
    auto *content = new QWidget(m_body);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 24, 0, 24);
    stack->setSpacing(20);
    stack->setAlignment(Qt::AlignHCenter);

    auto *prompt = new QVBoxLayout;
    prompt->setSpacing(8);
    prompt->setContentsMargins(0, 0, 0, 8);
    auto *symbol = new SymbolView(u"person.crop.circle"_qs, 48, content);
    symbol->setColor(theme.mutedColor());
    prompt->addWidget(symbol, 0, Qt::AlignHCenter);
    prompt->addWidget(makeLabel(u"Sign in to continue"_qs, cardFont(18, QFont::DemiBold), theme.textColor(), content),
                      0, Qt::AlignHCenter);
    prompt->addWidget(makeLabel(u"Access AI features and sync your settings"_qs, cardFont(13), theme.mutedColor(),
                                content),
                      0, Qt::AlignHCenter);
    stack->addLayout(prompt);

    m_signIn = new QPushButton(u"Sign In / Sign Up"_qs, content);
    m_signIn->setIcon(IconMap::icon(u"arrow.right.circle.fill", Qt::white, QSize(16, 16)));
    m_signIn->setIconSize(QSize(16, 16));
    m_signIn->setFont(cardFont(14, QFont::DemiBold));
    m_signIn->setCursor(Qt::PointingHandCursor);
    m_signIn->setFixedWidth(200);
    // The colours are written into the style sheet as text, so the button follows the accent only
    // through a rebuild. darker(115) divides the brightness by 1.15, for example 230 to 200.
    m_signIn->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                            " padding: 12px 0px; }"
                            " QPushButton:pressed { background: %2; }"_qs
                                .arg(theme.accentColor().name(), theme.accentColor().darker(115).name()));
    // The page does not change here; it turns to the signed-in form when stateChanged triggers a
    // rebuild.
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        if (m_supabase)
            m_supabase->openLoginPage();
    });
    stack->addWidget(m_signIn, 0, Qt::AlignHCenter);

    // Without an error both pointers stay null and errorText() is empty.
    if (const auto &error = m_supabase->error()) {
        m_errorRow = new QWidget(content);
        auto *row = new QHBoxLayout(m_errorRow);
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(6);
        auto *warning = new SymbolView(u"exclamationmark.triangle.fill"_qs, 11, m_errorRow);
        warning->setColor(standardRed);
        row->addWidget(warning, 0, Qt::AlignVCenter);
        m_error = makeLabel(*error, cardFont(11), standardRed, m_errorRow);
        row->addWidget(m_error);
        stack->addWidget(m_errorRow, 0, Qt::AlignHCenter);
    }
    return content;
}

QString ProfileSettingsPage::shownName() const
{
    return m_name ? m_name->text() : QString();
}

// The caption must match exactly, including case. Signed out there are no fields, so every caption
// gives nothing.
std::optional<QString> ProfileSettingsPage::fieldValue(const QString &label) const
{
    for (const ReadOnlyField *field : m_fields) {
        if (field->label() == label)
            return field->value();
    }
    return std::nullopt;
}

QString ProfileSettingsPage::errorText() const
{
    return m_error ? m_error->text() : QString();
}

// Spontaneous show events come from the window system, such as when a minimised window is
// restored; they start no new download.
void ProfileSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        loadAvatar();
}

// Starts a download and returns at once. Without a user or a usable address it leaves before the
// counter is raised, and avatarFinished() is not emitted.
void ProfileSettingsPage::loadAvatar()
{
    if (!m_supabase)
        return;
    const auto url = avatarAddress(m_supabase->currentUser());
    if (!url)
        return;
    ++m_avatarFetches;
    QNetworkRequest request(*url);
    // The timeout ends a transfer in which no bytes arrive for 20 seconds; it does not limit the
    // total time. The redirect policy refuses to go from https to http.
    request.setTransferTimeout(avatarTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // Both handlers run after this method has returned and need the same buffer and flag, so they
    // share ownership of them.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        const QByteArray chunk = reply->readAll();
        // Checked before appending: 8388608 bytes in all still pass, one more ends the download.
        if (body->size() + chunk.size() > maximumAvatarBytes) {
            *tooLarge = true;
            // abort() makes the reply emit finished(), so the flag has to be set first for that
            // handler to report the size and not a network error.
            reply->abort();
            return;
        }
        body->append(chunk);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge] {
        reply->deleteLater();
        // Without an HTTP response the attribute is missing and toInt() gives 0, which marks a
        // failed connection. An error status such as 404 goes on to the decoding branch.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            printDiagnostic(lcViews, QString::asprintf("Failed to load avatar: the picture is larger than %lld MB",
                        static_cast<long long>(maximumAvatarBytes >> 20)));
        } else if (reply->error() != QNetworkReply::NoError && status == 0) {
            printDiagnostic(lcViews, QString::asprintf("Failed to load avatar: %s", qPrintable(reply->errorString())));
        } else {
            // The status is not looked at: what does not decode as a picture is dropped.
            body->append(reply->readAll());
            QImage image;
            // The picture is replaced only after a successful decode, so a failed one keeps the
            // former picture. m_avatar is null while the signed-out page is shown.
            if (image.loadFromData(*body) && !image.isNull()) {
                m_avatarImage = image;
                if (m_avatar)
                    m_avatar->update();
            }
        }
        Q_EMIT avatarFinished();
    });
}

} // namespace Pemrox
