/*
 * Shows one audio file as a card and plays it through QMediaPlayer. Showing the card opens the
 * file in a loading player, which becomes the current one once the backend reports the media as
 * loaded; hiding the card stops playback. Clicks on the button and presses on the bar lead to
 * togglePlayback and seek, and a 100 ms timer copies the player's position during playback. These
 * paths change the shared state (m_playing, m_currentTime, m_duration) and then call applyTimes,
 * because the button and the bar read that state from the card when they paint.
 */
#include "views/ai/AIAudioPlayerView.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "appearance/IconMap.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QAbstractButton>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace Pemrox {

namespace {

// The 44-point accent circle with the play or pause symbol in black.
class PlayButton final : public QAbstractButton
{
public:
    // Keeps no play state of its own: each paint asks the card for the symbol, so a change of
    // m_playing shows once applyTimes repaints the button.
    PlayButton(ThemeManager &theme, AIAudioPlayerView &card)
        : m_theme(theme)
        , m_card(card)
    {
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.accentColor());
        painter.drawEllipse(rect());
        const QPixmap symbol = IconMap::pixmap(m_card.buttonSymbol(), Qt::black, QSize(18, 18), devicePixelRatioF());
        painter.drawPixmap(QPoint(13, 13), symbol);
    }

private:
    ThemeManager &m_theme;
    AIAudioPlayerView &m_card;
};

// The 4-point track and its accent fill; a press or drag seeks.
class ProgressBar final : public QWidget
{
public:
    ProgressBar(ThemeManager &theme, AIAudioPlayerView &card)
        : m_theme(theme)
        , m_card(card)
    {
        setFixedHeight(4);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColor::role(ThemeColorRole::muted, 0.2).resolve(m_theme));
        painter.drawPath(continuousRoundedRect(QRectF(rect()), 2));
        // The duration is 0 until a player has loaded, so it is tested before the division and the
        // bar stays an empty track. With 30 s of 120 s played, progress is 0.25 and a quarter of
        // the width is filled.
        const double duration = m_card.duration();
        const double progress = duration > 0 ? std::clamp(m_card.currentTime() / duration, 0.0, 1.0) : 0.0;
        if (progress > 0) {
            painter.setBrush(m_theme.accentColor());
            painter.drawPath(continuousRoundedRect(QRectF(0, 0, width() * progress, height()), 2));
        }
    }
    void mousePressEvent(QMouseEvent *event) override { seekTo(event); }
    void mouseMoveEvent(QMouseEvent *event) override { seekTo(event); }

private:
    // Turns the pointer's x into a fraction of the width: 150 on a bar 300 wide gives 0.5. A drag
    // can leave the bar on either side; seek limits the result to 0..1.
    void seekTo(QMouseEvent *event)
    {
        if (width() > 0)
            m_card.seek(event->position().x() / width());
    }

    ThemeManager &m_theme;
    AIAudioPlayerView &m_card;
};

// The 60-point artwork: accent at 10 % with the waveform symbol.
class Artwork final : public QWidget
{
public:
    explicit Artwork(ThemeManager &theme)
        : m_theme(theme)
    {
        setFixedSize(60, 60);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintContinuousBox(painter, QRectF(rect()), 12, CardColor::role(ThemeColorRole::accent, 0.1).resolve(m_theme),
                           Qt::transparent);
        painter.drawPixmap(QPoint(18, 18),
                           IconMap::pixmap(u"waveform", m_theme.accentColor(), QSize(24, 24), devicePixelRatioF()));
    }

private:
    ThemeManager &m_theme;
};

} // namespace

AIAudioPlayerView::AIAudioPlayerView(const AIAudioPlayerData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(theme)
    , m_data(data)
    , m_title(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::text), cardFont(14, QFont::DemiBold)))
    , m_artist(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(12)))
    , m_elapsed(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(10)))
    , m_total(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(10)))
{
    CardFrameStyle style;
    style.radius = 16;
    style.fill = CardColor::fixed(Qt::black, 0.2);
    style.outline = CardColor::role(ThemeColorRole::accent, 0.2);
    style.outerPadding = {0, 8, 0, 8};
    CardFrame *frame = CardFrame::fill(this, theme, style);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(new Artwork(theme));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_artist);
    titles->addStretch(1);
    top->addLayout(titles, 1);
    auto *button = new PlayButton(theme, *this);
    m_button = button;
    connect(button, &QAbstractButton::clicked, this, &AIAudioPlayerView::togglePlayback);
    top->addWidget(button);
    stack->addLayout(top);

    auto *progress = new QVBoxLayout;
    progress->setSpacing(4);
    m_bar = new ProgressBar(theme, *this);
    progress->addWidget(m_bar);
    auto *times = new QHBoxLayout;
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_total);
    progress->addLayout(times);
    stack->addLayout(progress);
    frame->body()->addWidget(content);

    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &AIAudioPlayerView::updateProgress);
    // Must come last: setRecord calls applyTimes, which uses m_bar, m_button and the time labels.
    setRecord(data);
}

AIAudioPlayerView::~AIAudioPlayerView()
{
    dropPlayer();
}

// Changes the texts and leaves any player as it is; audioPath is read when setupPlayer runs, on a
// show event. A record without a title or artist gets a default text.
void AIAudioPlayerView::setRecord(const AIAudioPlayerData &data)
{
    m_data = data;
    m_title->setText(m_data.title.value_or(u"AI Generated Audio"_qs));
    m_artist->setText(m_data.artist.value_or(u"Dialogue / Podcast"_qs));
    applyTimes();
}

QString AIAudioPlayerView::buttonSymbol() const
{
    return m_playing ? u"pause.fill"_qs : u"play.fill"_qs;
}

// Drops the fraction and lets the minutes run past 59: 125.9 gives 02:05 and 3725 gives 62:05.
// Infinity and NaN are caught first, because converting them to an integer is undefined.
QString AIAudioPlayerView::formatTime(double seconds)
{
    if (!std::isfinite(seconds))
        return u"--:--"_qs;
    const long long whole = static_cast<long long>(seconds);
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

void AIAudioPlayerView::applyTimes()
{
    m_elapsed->setText(formatTime(m_currentTime));
    m_total->setText(formatTime(m_duration));
    m_bar->update();
    m_button->update();
}

void AIAudioPlayerView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    setupPlayer();
}

// Stops the sound, the timer and the playing flag together. A load in progress may still finish
// while hidden; its player stays silent until togglePlayback starts it.
void AIAudioPlayerView::hideEvent(QHideEvent *event)
{
    RecordCard::hideEvent(event);
    if (m_player)
        m_player->stop();
    m_timer.stop();
    m_playing = false;
    applyTimes();
}

// Called by the destructor. Disconnecting before stop keeps the players' signals from reaching a
// card that is being destroyed. The two pointers do not name the same player, as m_loading is
// cleared before m_player is set.
void AIAudioPlayerView::dropPlayer()
{
    for (QMediaPlayer *player : {m_player, m_loading})
        if (player) {
            player->disconnect(this);
            player->stop();
            player->deleteLater();
        }
    m_player = nullptr;
    m_loading = nullptr;
    if (m_output)
        m_output->deleteLater();
    m_output = nullptr;
}

void AIAudioPlayerView::setupPlayer()
{
    const auto fail = [](const QString &reason) {
        printDiagnostic(lcViews, QString::asprintf("Failed to initialize audio player: %s", qPrintable(reason)));
    };
    const QFileInfo file(m_data.audioPath);
    QFile probe(m_data.audioPath);
    const bool readable = probe.open(QIODevice::ReadOnly);
    // A path that cannot be opened reports the system's error; one that opens but is no regular
    // file has no such error and gets its own text. Either way an earlier player stays in place.
    if (!readable || !file.isFile()) {
        fail(readable ? u"Not a file"_qs : probe.errorString());
        return;
    }
    probe.close();
    // The new player replaces the old one once it has opened the file.
    if (m_loading) {
        // Another show came before the last load ended: the older attempt is disconnected so that
        // its late signals cannot install it.
        m_loading->disconnect(this);
        m_loading->deleteLater();
    }
    auto *player = new QMediaPlayer(this);
    m_loading = player;
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player, fail](QMediaPlayer::Error, const QString &text) {
        // Errors are handled only while this player is loading; a failed load leaves m_player as
        // it was.
        if (player == m_loading) {
            fail(text);
            m_loading = nullptr;
            player->deleteLater();
        }
    });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (player != m_loading || status != QMediaPlayer::LoadedMedia)
            return;
        m_loading = nullptr;
        if (m_player) {
            m_player->disconnect(this);
            m_player->stop();
            m_player->deleteLater();
        }
        m_player = player;
        // A durationChanged sent during the load was skipped by the handler below, because the
        // player was not yet m_player, so the value is fetched here. Milliseconds become seconds:
        // 90500 gives 90.5.
        m_duration = double(m_player->duration()) / 1000.0;
        applyTimes();
        Q_EMIT playerChanged();
    });
    connect(player, &QMediaPlayer::durationChanged, this, [this, player](qint64 ms) {
        if (player == m_player) {
            m_duration = double(ms) / 1000.0;
            applyTimes();
        }
    });
    if (!m_output)
        m_output = new QAudioOutput(this);
    player->setAudioOutput(m_output);
    // Set last, so that the handlers are connected and m_loading is assigned before the backend
    // can report a status or an error.
    player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void AIAudioPlayerView::togglePlayback()
{
    if (!m_player)
        return;
    if (m_playing) {
        m_player->pause();
        m_playing = false;
        m_timer.stop();
    } else {
        m_player->play();
        m_playing = true;
        m_timer.start();
    }
    applyTimes();
}

void AIAudioPlayerView::updateProgress()
{
    if (!m_player)
        return;
    m_currentTime = double(m_player->position()) / 1000.0;
    // Reaching the end of the file, or a new player replacing one that was playing, leaves
    // m_playing true; the next tick notices it, brings back the play symbol and stops the timer.
    if (m_player->playbackState() != QMediaPlayer::PlayingState && m_playing) {
        m_playing = false;
        m_timer.stop();
    }
    applyTimes();
}

void AIAudioPlayerView::seek(double fraction)
{
    // Written as a negated test so that NaN, which also fails >=, becomes 0 like a negative value.
    if (!(fraction >= 0))
        fraction = 0;
    fraction = std::min(fraction, 1.0);
    // A fraction of 0.25 in a 120 s file gives 30 s, sent as 30000 ms. m_currentTime is set here
    // as well, since no timer tick would update it while paused.
    const double time = fraction * m_duration;
    if (m_player)
        m_player->setPosition(qint64(std::llround(time * 1000)));
    m_currentTime = time;
    applyTimes();
}

CardRegistrations registerAudioCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registry.registerRecordCard<EntryType::aiAudioPlayerUI>(
        [](const AIAudioPlayerData &data, CardActions &actions) -> CardView * {
            return new AIAudioPlayerView(data, actions.themeManager());
        });
    return cards;
}

} // namespace Pemrox
