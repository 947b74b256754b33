#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace Pemrox {

// What a movie is written with. Sound is fixed: AAC, 48 kHz, stereo, 192 kbit/s.
struct MovieWriterConfig
{
    QString filePath;
    int width = 1920;
    int height = 1080;
    qint64 videoBitRate = 12'000'000;
    int frameRate = 30;
    bool audioEnabled = false;
    // Frames waiting for the encoder; a frame that finds the queue full is dropped.
    int queueCapacity = 8;
    // Try VAAPI when a render node works; false: libx265 only.
    bool allowHardware = true;
};

// How a movie ended: saved (with its counts) or failed with a message. A
// failed movie's file has been removed.
struct MovieWriterResult
{
    bool saved = false;
    QString error;
    QString filePath;
    qint64 videoFramesWritten = 0;
    qint64 droppedFrames = 0;     // queue full or a repeated timestamp
    qint64 droppedAudioSamples = 0; // before the first video frame, or queue full
    double duration = 0;          // seconds of video
    // Time the encoder thread spent converting colours and in the encoder.
    double convertSeconds = 0;
    double encodeSeconds = 0;
};

// Writes a QuickTime movie: HEVC Main 10 video tagged hvc1 and BT.709, and
// optionally an AAC sound track. Frames and sound go into one bounded queue;
// a converter thread turns the pictures into 10-bit 4:2:0 (in bands on a few
// threads) and an encoder
// thread encodes and muxes, so the caller never waits for the encoder. Times are seconds on the recording's clock; the
// movie starts with the first accepted frame. Video and audio may come from
// two different threads; finish() from any thread once both have stopped.
class MovieWriter final
{
public:
    static constexpr int timescale = 600;
    static constexpr int audioSampleRate = 48000;
    static constexpr int audioChannels = 2;
    static constexpr qint64 audioBitRate = 192000;

    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // Opens the file (which must exist or be creatable) and the encoders; the
    // header follows with the first frame. On failure the file is removed and
    // error says why.
    static std::unique_ptr<MovieWriter> start(const MovieWriterConfig &config, QString *error);

    // A premultiplied ARGB picture of the configured size (another size is
    // scaled). False when it was dropped: the queue was full, or its time on
    // the 1/600 s grid does not come after the last frame's.
    bool appendVideoFrame(const QImage &frame, double seconds);
    // Interleaved stereo float samples starting at that time. Samples before
    // the first accepted video frame are dropped.
    void appendAudio(const float *interleaved, int frameCount, double seconds);

    // Leaves the sound track out of the movie (the microphone did not
    // start). Only before the first accepted frame; false after it, unless
    // the movie has no sound track anyway.
    bool dropSoundTrack();
    bool hasSoundTrack() const;

    qint64 droppedFrames() const;
    // False while the queue holds all the frames it takes (or once finished):
    // a frame offered now would be dropped.
    bool isReadyForMoreMediaData() const;
    // "libx265" or "hevc_vaapi".
    QString encoderName() const;

    // Drains the queue, flushes the encoders and writes the trailer. A movie
    // without frames, or one whose muxer or encoder failed, is removed and
    // reported as failed. Once only.
    MovieWriterResult finish();

    struct Private;

private:
    explicit MovieWriter(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// The name of a movie started at that local time: pemrox_2025-01-31_14-05-09.mov.
QString movieFileName(const QDateTime &when);
// The user's Movies folder (XDG videos folder; the home folder when unknown).
QString moviesFolderPath();

} // namespace Pemrox
