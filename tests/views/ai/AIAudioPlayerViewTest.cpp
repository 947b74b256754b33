// The audio player card on a WAV the test writes, played into a private
// sound server with a null sink (started here when pulseaudio is there).

#include "views/ai/AIAudioPlayerView.h"
#include "views/kit/CardFrame.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QDataStream>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A mono 16-bit PCM WAV of a 440 Hz tone.
void writeWav(const QString &path, double seconds)
{
    // At 8000 samples a second, 1.5 seconds gives 12000 samples and 24000 bytes of sound data.
    const int rate = 8000;
    const int samples = int(seconds * rate);
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while RIFF numbers are little-endian,
    // so this must come before the first number.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writes put down just the four letters; streaming a char pointer would add a length in
    // front and shift the header.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus two a
    // sample, so 24036 for 1.5 seconds.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The quint types fix each field's width, which must add up to the 16 bytes announced first:
    // format, channels, rate, bytes a second, bytes a frame, bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QFile file(path);
    // A failed assertion returns from this helper alone; the calling test goes on and fails later,
    // when no player appears.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A private pulseaudio with only a null sink and a socket in a temporary folder.
class SoundServer
{
public:
    // Starts the server and waits until it can be reached. Each early return leaves m_running
    // false, which the test turns into a skip.
    SoundServer()
    {
        const QString program = QStandardPaths::findExecutable(u"pulseaudio"_qs);
        if (program.isEmpty() || !m_dir.isValid())
            return;
        const QString socket = m_dir.filePath(u"native"_qs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Runtime files, state and home all point into the temporary folder, which keeps this
        // daemon apart from a sound server of the user's.
        env.insert(u"PULSE_RUNTIME_PATH"_qs, m_dir.path());
        env.insert(u"PULSE_STATE_PATH"_qs, m_dir.path());
        env.insert(u"HOME"_qs, m_dir.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -n the default startup script is not read, so the two modules named by -L are what
        // gets loaded.
        m_process.start(program, {u"--daemonize=no"_qs, u"--exit-idle-time=-1"_qs, u"--disallow-exit"_qs, u"-n"_qs,
                                  u"--use-pid-file=no"_qs, u"--disable-shm"_qs, u"-L"_qs, u"module-null-sink"_qs,
                                  u"-L"_qs, u"module-native-protocol-unix auth-anonymous=1 socket="_qs + socket});
        if (!m_process.waitForStarted(10000))
            return;
        // A started process does not accept clients yet; the socket file appears once the protocol
        // module has loaded.
        if (!waitUntil([&] { return QFile::exists(socket); }, 20000))
            return;
        // Set in the test's own environment, because the player that connects runs in this
        // process. It must precede the player's creation.
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        m_running = true;
    }
    ~SoundServer()
    {
        // Asks first and kills after 5 seconds. The last wait collects the process before QProcess
        // is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_running; }

private:
    // Declared before m_process and so destroyed after it: the folder with the socket outlives the
    // server.
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_running = false;
};

} // namespace

TEST(AIAudioPlayerViewTest, TimesAndTexts)
{
    struct Case
    {
        double seconds;
        const char *text;
    };
    // Fractions of a second are cut, not rounded, and minutes run on past an hour: 3600 seconds is
    // 60:00.
    for (const Case &c : {Case{0, "00:00"}, Case{75.9, "01:15"}, Case{3600, "60:00"}, Case{59.999, "00:59"}})
        EXPECT_EQ(AIAudioPlayerView::formatTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    CardFixture f;
    AIAudioPlayerView card({u"A"_qs, testHome() + u"/missing.wav"_qs, std::nullopt, std::nullopt, 12.0}, f.theme);
    EXPECT_EQ(card.titleLabel()->text(), u"AI Generated Audio"_qs);
    EXPECT_EQ(card.artistLabel()->text(), u"Dialogue / Podcast"_qs);
    card.show();
    EXPECT_FALSE(card.hasPlayer()) << "a missing file leaves the card inert";
    card.togglePlayback();
    EXPECT_FALSE(card.isPlaying());
    card.seek(0.5);
    EXPECT_EQ(card.currentTime(), 0) << "duration 0: every seek is 0";
    EXPECT_EQ(card.totalLabel()->text(), u"00:00"_qs) << "the record's duration is not read";
}

TEST(AIAudioPlayerViewTest, PlaysSeeksEndsAndStopsWhenRemoved)
{
    // Declared before the card, so the server is still there when the card and its player are
    // destroyed.
    SoundServer sound;
    if (!sound.running())
        GTEST_SKIP() << "needs pulseaudio for a null sink";
    CardFixture f;
    const QString path = testHome() + u"/tone.wav"_qs;
    writeWav(path, 1.5);
    auto card = std::make_unique<AIAudioPlayerView>(
        AIAudioPlayerData{u"A"_qs, path, u"Tone"_qs, u"Test"_qs, 9.0}, f.theme);
    card->resize(420, card->sizeHint().height());
    card->show();
    // The file is loaded asynchronously; the duration is known only after some turns of the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return card->hasPlayer() && card->duration() > 1.4; }, 20000));
    EXPECT_NEAR(card->duration(), 1.5, 0.05) << "the file's length, not the record's";
    EXPECT_EQ(card->totalLabel()->text(), u"00:01"_qs);

    // Seeking while paused moves the time and the player without playing.
    card->seek(0.5);
    // Half of 1.5 seconds is 0.75, which the player holds as 750 milliseconds.
    EXPECT_NEAR(card->currentTime(), 0.75, 0.01);
    EXPECT_EQ(card->player()->position(), 750);
    EXPECT_FALSE(card->isPlaying());
    EXPECT_FALSE(card->timerRunning());
    card->seek(-3);
    EXPECT_EQ(card->currentTime(), 0);
    card->seek(std::nan(""));
    EXPECT_EQ(card->currentTime(), 0);

    QTest::mouseClick(card->playButton(), Qt::LeftButton);
    EXPECT_TRUE(card->isPlaying());
    EXPECT_EQ(card->buttonSymbol(), u"pause.fill"_qs);
    ASSERT_TRUE(waitUntil([&] { return card->currentTime() > 0.2; }, 20000)) << "play advances the time";
    // The end turns the button back by itself.
    ASSERT_TRUE(waitUntil([&] { return !card->isPlaying(); }, 20000));
    EXPECT_EQ(card->buttonSymbol(), u"play.fill"_qs);
    EXPECT_FALSE(card->timerRunning());

    // Leaving the screen stops the player and shows play again.
    card->togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return card->player()->playbackState() == QMediaPlayer::PlayingState; }, 20000));
    // A QPointer turns null when the player is deleted, so it can still be asked after the card is
    // gone.
    QPointer<QMediaPlayer> player = card->player();
    card->hide();
    EXPECT_FALSE(card->isPlaying());
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    card->show();
    card->togglePlayback();
    card.reset();
    // Either outcome is silence: the player went with the card, or it outlived it and no longer
    // plays.
    ASSERT_TRUE(waitUntil([&] { return player.isNull() || player->playbackState() != QMediaPlayer::PlayingState; }))
        << "removing the card silences it";
}
