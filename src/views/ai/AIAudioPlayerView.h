#pragma once

#include "session/AIRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>
#include <QTimer>

class QAudioOutput;
class QMediaPlayer;

namespace Pemrox {

class CardLabel;
class ThemeManager;

// The card of an aiAudioPlayerUI entry: artwork, title and artist, a
// play/pause button, a bar that seeks when pressed or dragged, and the
// elapsed and total time. The local file is opened when the card comes on
// screen (the duration arrives from the backend); a file that cannot be
// opened prints one line and leaves the card inert. Leaving the screen stops
// the player and shows "play" again.
class AIAudioPlayerView final : public RecordCard<AIAudioPlayerData>
{
    Q_OBJECT

public:
    AIAudioPlayerView(const AIAudioPlayerData &data, ThemeManager &theme, QWidget *parent = nullptr);
    ~AIAudioPlayerView() override;

    void setRecord(const AIAudioPlayerData &data) override;
    const AIAudioPlayerData &data() const { return m_data; }

    bool hasPlayer() const { return m_player != nullptr; }
    QMediaPlayer *player() const { return m_player; }
    bool isPlaying() const { return m_playing; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    bool timerRunning() const { return m_timer.isActive(); }
    // "pause.fill" while playing, else "play.fill".
    QString buttonSymbol() const;

    void togglePlayback();
    void seek(double fraction);
    static QString formatTime(double seconds);

    QWidget *playButton() const { return m_button; }
    QWidget *progressBar() const { return m_bar; }
    CardLabel *elapsedLabel() const { return m_elapsed; }
    CardLabel *totalLabel() const { return m_total; }
    CardLabel *titleLabel() const { return m_title; }
    CardLabel *artistLabel() const { return m_artist; }

Q_SIGNALS:
    // The player is ready (duration may still come later) or failed.
    void playerChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupPlayer();
    void dropPlayer();
    void updateProgress();
    void applyTimes();

    ThemeManager &m_theme;
    AIAudioPlayerData m_data;
    QMediaPlayer *m_player = nullptr;
    QMediaPlayer *m_loading = nullptr;
    QAudioOutput *m_output = nullptr;
    bool m_playing = false;
    double m_currentTime = 0;
    double m_duration = 0;
    QTimer m_timer;
    QWidget *m_button;
    QWidget *m_bar;
    CardLabel *m_title;
    CardLabel *m_artist;
    CardLabel *m_elapsed;
    CardLabel *m_total;
};

// The card of aiAudioPlayerUI entries (the module "audio" registers it).
[[nodiscard]] CardRegistrations registerAudioCards(CardRegistry &registry);

} // namespace Pemrox
