/*
 * Encodes pictures and stereo sound into a QuickTime movie with HEVC video and AAC sound.
 * Producers append to a bounded queue; a converter thread turns pictures into 10-bit 4:2:0 frames
 * and passes everything on in order to an encoder thread, which encodes and muxes. The first
 * accepted picture sets time zero and fixes whether there is a sound track, and the file header is
 * written only when that picture reaches the encoder thread. finish() sends an end item through
 * both threads, joins them, flushes the encoders and removes the file if anything failed.
 */
#include "recording/MovieWriter.h"

#include "recording/FrameBands.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Pemrox {

namespace {

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy, which lets unique_ptr own these objects.
struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The first render node that gives a VAAPI device.
AVBufferRef *openVaapiDevice()
{
    // Device nodes are not regular files, so the listing needs the System filter to show them.
    // Sorting by name makes the choice the same on each run.
    const QDir dri(QStringLiteral("/dev/dri"));
    for (const QString &node : dri.entryList({QStringLiteral("renderD*")}, QDir::System, QDir::Name)) {
        AVBufferRef *device = nullptr;
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, qPrintable(dri.filePath(node)), nullptr, 0) == 0)
            return device;
    }
    return nullptr;
}

void setColourTags(AVCodecContext *c)
{
    // X11 pixels are sRGB: BT.709 primaries, transfer and matrix, limited range.
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
}

// Rounds to the nearest step. The conversion to int cuts towards zero, so negative values need
// -0.5 where positive ones need +0.5; fixed16(0.5) is 32768.
constexpr int fixed16(double c)
{
    return int(c * 65536 + (c < 0 ? -0.5 : 0.5));
}

// Full-range sRGB to limited-range BT.709, 10 bits, in 16.16 fixed point.
struct Bt709Coefficients
{
    static constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    // Limited range in 10 bits: luma spans 64 to 940, which is 876 steps, and chroma 64 to 960,
    // which is 896, each spread over the 255 steps of an input channel.
    static constexpr double luma = 876.0 / 255, chroma = 896.0 / 255;
    static constexpr int yr = fixed16(luma * kr), yg = fixed16(luma * kg), yb = fixed16(luma * kb);
    // The three factors of a chroma row add up to zero, apart from rounding, so a grey pixel comes
    // out at the neutral 512.
    static constexpr int ur = fixed16(-chroma * kr / (2 * (1 - kb))), ug = fixed16(-chroma * kg / (2 * (1 - kb))),
                         ub = fixed16(chroma / 2);
    static constexpr int vr = fixed16(chroma / 2), vg = fixed16(-chroma * kg / (2 * (1 - kr))),
                         vb = fixed16(-chroma * kb / (2 * (1 - kr)));
};

// Rows [first, end) (even, within the picture) of a BGRA picture (alpha
// ignored, as an opaque frame has it) into a 10-bit 4:2:0 frame of the same
// size; chroma is the mean of each 2 × 2 block.
void bgraToYuv420p10(const uchar *source, qsizetype stride, int width, int first, int end, AVFrame *frame)
{
    using C = Bt709Coefficients;
    // Works on two rows at a time, because one chroma row serves two luma rows. Strides are in
    // bytes, so the row address is computed before the cast to 16-bit samples.
    for (int y = first; y < end; y += 2) {
        const auto *rows0 = reinterpret_cast<const quint32 *>(source + y * stride);
        const auto *rows1 = reinterpret_cast<const quint32 *>(source + (y + 1) * stride);
        auto *luma0 = reinterpret_cast<quint16 *>(frame->data[0] + qsizetype(y) * frame->linesize[0]);
        auto *luma1 = reinterpret_cast<quint16 *>(frame->data[0] + qsizetype(y + 1) * frame->linesize[0]);
        auto *cb = reinterpret_cast<quint16 *>(frame->data[1] + qsizetype(y / 2) * frame->linesize[1]);
        auto *cr = reinterpret_cast<quint16 *>(frame->data[2] + qsizetype(y / 2) * frame->linesize[2]);
        for (const auto &[in, out] : {std::pair{rows0, luma0}, std::pair{rows1, luma1}}) {
            for (int x = 0; x < width; ++x) {
                const quint32 p = in[x];
                // White gives 64 + 876 = 940 and black gives 64. The added 32768 is half a step,
                // so the shift rounds instead of cutting. The largest sum is about 57 million and
                // fits an int.
                const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                out[x] = quint16(64 + ((C::yr * r + C::yg * g + C::yb * b + 32768) >> 16));
            }
        }
        for (int x = 0; x < width / 2; ++x) {
            const quint32 a = rows0[2 * x], b = rows0[2 * x + 1], c = rows1[2 * x], d = rows1[2 * x + 1];
            // Channels are summed over the block and not averaged first, which keeps the precision
            // until the final shift. A pure blue block sums to 1020, and 1020 × 448 / 255 / 4 =
            // 448 puts Cb at 960, the top of its range.
            const int r = int((a >> 16) & 0xff) + int((b >> 16) & 0xff) + int((c >> 16) & 0xff) + int((d >> 16) & 0xff);
            const int g = int((a >> 8) & 0xff) + int((b >> 8) & 0xff) + int((c >> 8) & 0xff) + int((d >> 8) & 0xff);
            const int bl = int(a & 0xff) + int(b & 0xff) + int(c & 0xff) + int(d & 0xff);
            // Sums of four: 2 more bits to shift out.
            cb[x] = quint16(512 + ((C::ur * r + C::ug * g + C::ub * bl + (1 << 17)) >> 18));
            cr[x] = quint16(512 + ((C::vr * r + C::vg * g + C::vb * bl + (1 << 17)) >> 18));
        }
    }
}

// One item travels through both queues: the converter swaps its image for a frame and leaves sound
// untouched. The default kind is end, so an item made with empty braces is the end marker.
struct QueueItem
{
    enum class Kind { video, audio, end } kind = Kind::end;
    QImage image;               // video, before conversion
    FramePtr frame;             // video, converted (null: the conversion failed)
    qint64 pts = 0;
    std::vector<float> samples; // interleaved stereo
};

} // namespace

// The encoders and the muxer are set up by open() before the threads start, belong to the encoder
// thread while it runs, and are used by finish() once both threads are joined. That order is what
// lets them go without a lock.
struct MovieWriter::Private
{
    MovieWriterConfig config;
    AVFormatContext *format = nullptr;
    CodecContextPtr video;
    CodecContextPtr audio;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVBufferRef *hwDevice = nullptr;
    SwsContext *sws = nullptr; // pictures of another size, and P010
    QSize swsSourceSize;
    std::unique_ptr<FrameBands> bands; // the converter's band threads
    AVPixelFormat softwareFormat = AV_PIX_FMT_YUV420P10LE; // P010 for VAAPI
    FramePtr audioFrame;
    PacketPtr packet;
    QString encoderName;
    bool headerWritten = false;

    // Guarded by mutex: both queues and what the producers decide on. The
    // converter takes from queue, turns pictures into 10-bit 4:2:0 frames and
    // passes everything on, in order, to encodeQueue; the encoder thread
    // takes from there. Spent frames go back to spareFrames.
    std::mutex mutex;
    std::condition_variable wake;        // queue has an item
    std::condition_variable wakeEncoder; // encodeQueue has an item
    std::condition_variable encoderRoom; // encodeQueue has room for a frame
    std::deque<QueueItem> queue;
    std::deque<QueueItem> encodeQueue;
    std::vector<FramePtr> spareFrames;
    int queuedVideo = 0;
    int queuedAudio = 0;
    int convertedVideo = 0;
    bool videoStarted = false;
    double firstVideoSeconds = 0;
    // Starts below zero so that the first picture, at time 0, passes the test for a later time.
    qint64 lastVideoPts = -1;
    qint64 droppedFrames = 0;
    qint64 droppedAudioSamples = 0;
    bool audioStarted = false;
    bool soundTrackWanted = true; // until the first frame, dropSoundTrack may turn it off
    bool finished = false;

    std::thread converter;
    QString conversionFailure; // converter thread only, read once it has ended
    std::chrono::steady_clock::duration convertTime{};

    // Encoder thread only.
    std::thread worker;
    std::vector<float> pendingLeft, pendingRight;
    qint64 audioNextPts = 0;
    qint64 videoFramesWritten = 0;
    qint64 lastWrittenPts = 0;
    std::chrono::steady_clock::duration encodeTime{};
    QString failure; // the first encoder or muxer error

    ~Private();
    QString open();
    QString openVideoEncoder(const AVCodec **codecOut);
    QString openAudioEncoder();
    bool writeHeader();
    void stopThreads();
    void convertLoop();
    void run();
    FramePtr convert(const QImage &image);
    void encodeVideo(FramePtr frame, qint64 pts);
    SwsContext *makeConverter(QSize source);
    void queueAudio(const std::vector<float> &samples);
    void encodeAudioFrames(bool flush);
    void drain(AVCodecContext *codec, AVStream *stream);
    void fail(const QString &what, int code);
};

// The threads must end first, as they use everything released below. After an early failure in
// open() much of this is still null, which the free functions accept; after finish() the file is
// already closed and pb is null.
MovieWriter::Private::~Private()
{
    stopThreads();
    sws_freeContext(sws);
    video.reset();
    audio.reset();
    av_buffer_unref(&hwDevice);
    if (format) {
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
}

// The end item goes through both threads after everything queued before it.
void MovieWriter::Private::stopThreads()
{
    // A joined thread is no longer joinable, so the second call, from the destructor after
    // finish(), does nothing. The converter is joined first because it is the one that passes the
    // end item on to the encoder thread.
    if (converter.joinable()) {
        {
            std::lock_guard lock(mutex);
            queue.push_back({});
        }
        wake.notify_all();
        converter.join();
    }
    if (worker.joinable())
        worker.join();
}

void MovieWriter::Private::fail(const QString &what, int code)
{
    // Keeps the first error, since later ones are mostly its consequences. A non-empty text also
    // makes run() stop encoding.
    if (failure.isEmpty())
        failure = what + QStringLiteral(": ") + avErrorText(code);
}

// Tries VAAPI first when it is allowed; whichever step fails there, its objects are released and
// control falls through to libx265. An empty string means success, and then video, encoderName and
// codecOut are set.
QString MovieWriter::Private::openVideoEncoder(const AVCodec **codecOut)
{
    const bool globalHeader = format->oformat->flags & AVFMT_GLOBALHEADER;
    auto configureCommon = [&](AVCodecContext *c) {
        c->width = config.width;
        c->height = config.height;
        c->time_base = AVRational{1, timescale};
        c->framerate = AVRational{config.frameRate, 1};
        // A keyframe at least every frameRate frames, about one a second, so seeking in the movie
        // has little to decode.
        c->gop_size = config.frameRate;
        c->max_b_frames = 0;
        c->bit_rate = config.videoBitRate;
        c->profile = FF_PROFILE_HEVC_MAIN_10;
        setColourTags(c);
        // Containers with this flag keep the codec's parameter sets in the file header and not in
        // the stream. It has to be set before the encoder is opened, because opening produces
        // them.
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    };

    if (config.allowHardware && QDir(QStringLiteral("/dev/dri")).exists()) {
        if (AVBufferRef *device = openVaapiDevice()) {
            const AVCodec *codec = avcodec_find_encoder_by_name("hevc_vaapi");
            AVBufferRef *frames = codec ? av_hwframe_ctx_alloc(device) : nullptr;
            if (frames) {
                auto *fc = reinterpret_cast<AVHWFramesContext *>(frames->data);
                fc->format = AV_PIX_FMT_VAAPI;
                // The layout of the pictures uploaded to the surfaces. It has to match
                // softwareFormat, which open() sets to P010 when a hardware device is in use.
                fc->sw_format = AV_PIX_FMT_P010LE;
                fc->width = config.width;
                fc->height = config.height;
                fc->initial_pool_size = 8;
                CodecContextPtr c(av_hwframe_ctx_init(frames) == 0 ? avcodec_alloc_context3(codec) : nullptr);
                if (c) {
                    configureCommon(c.get());
                    c->pix_fmt = AV_PIX_FMT_VAAPI;
                    // The encoder gets its own reference, so the local one is dropped both on
                    // success and on failure.
                    c->hw_frames_ctx = av_buffer_ref(frames);
                    if (avcodec_open2(c.get(), codec, nullptr) == 0) {
                        av_buffer_unref(&frames);
                        // Kept only once the encoder has opened; from then on a non-null hwDevice
                        // means that frames must be uploaded before encoding.
                        hwDevice = device;
                        video = std::move(c);
                        *codecOut = codec;
                        encoderName = QStringLiteral("hevc_vaapi");
                        return {};
                    }
                }
                av_buffer_unref(&frames);
            }
            av_buffer_unref(&device);
        }
    }

    const AVCodec *codec = avcodec_find_encoder_by_name("libx265");
    if (!codec)
        return QStringLiteral("The HEVC encoder libx265 is not available");
    CodecContextPtr c(avcodec_alloc_context3(codec));
    configureCommon(c.get());
    c->pix_fmt = AV_PIX_FMT_YUV420P10LE;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "profile", "main10", 0);
    // Real time without reordering, as the zero-latency tuning has it, but
    // with x265's frame threads: new frames start while earlier ones are still
    // encoded, so a busy machine that holds up one frame does not hold up the
    // encoder thread. With only the encoder thread it falls behind at 1080p30.
    // rd=1 (mode decisions without full rate-distortion search) costs about a
    // fifth less than ultrafast's rd=2 for 0.5 dB.
    const int frameThreads = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u);
    // The thread count is half the machine's, held between 2 and 6: 8 hardware threads give 4, 16
    // give 6, and an unknown count, reported as 0, gives 2.
    const QString params = QStringLiteral("log-level=error:bframes=0:b-adapt=0:rc-lookahead=0:no-scenecut=1:"
                                          "no-cutree=1:rd=1:keyint=%1:frame-threads=%2")
                               .arg(config.frameRate)
                               .arg(frameThreads);
    av_dict_set(&options, "x265-params", qPrintable(params), 0);
    // Opening takes out the options it used and leaves the rest in the dictionary, which is ours
    // to free whether or not it succeeded.
    const int opened = avcodec_open2(c.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return QStringLiteral("The HEVC encoder did not open: ") + avErrorText(opened);
    video = std::move(c);
    *codecOut = codec;
    encoderName = QStringLiteral("libx265");
    return {};
}

QString MovieWriter::Private::openAudioEncoder()
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return QStringLiteral("The AAC encoder is not available");
    CodecContextPtr c(avcodec_alloc_context3(codec));
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = audioSampleRate;
    av_channel_layout_default(&c->ch_layout, audioChannels);
    c->bit_rate = audioBitRate;
    // One tick is one sample, so sound times are plain sample counts.
    c->time_base = AVRational{1, audioSampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c.get(), codec, nullptr);
    if (opened < 0)
        return QStringLiteral("The AAC encoder did not open: ") + avErrorText(opened);
    audioFrame.reset(av_frame_alloc());
    audioFrame->format = AV_SAMPLE_FMT_FLTP;
    audioFrame->sample_rate = audioSampleRate;
    av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout);
    // The buffer is sized by the same rule encodeAudioFrames uses for its frame size, so a full
    // frame fits exactly. An encoder that reports 0 takes any size and gets 1024.
    audioFrame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    if (av_frame_get_buffer(audioFrame.get(), 0) < 0)
        return QStringLiteral("Out of memory for sound frames");
    // Set last: a non-null audio tells the rest of the class that a sound track is possible and
    // that audioFrame is ready too.
    audio = std::move(c);
    return {};
}

QString MovieWriter::Private::open()
{
    // Both sides must be even, because 4:2:0 stores one chroma sample for each 2 × 2 block and the
    // converter reads rows and columns in pairs.
    if (config.width <= 0 || config.height <= 0 || config.width % 2 || config.height % 2)
        return QStringLiteral("Invalid movie size %1x%2").arg(config.width).arg(config.height);
    const QByteArray path = QFile::encodeName(config.filePath);
    int rc = avformat_alloc_output_context2(&format, nullptr, "mov", path.constData());
    if (rc < 0 || !format)
        return QStringLiteral("The movie format is not available: ") + avErrorText(rc);

    const AVCodec *videoCodec = nullptr;
    if (QString error = openVideoEncoder(&videoCodec); !error.isEmpty())
        return error;
    videoStream = avformat_new_stream(format, nullptr);
    if (!videoStream)
        return QStringLiteral("The video track could not be added");
    videoStream->time_base = AVRational{1, timescale};
    videoStream->avg_frame_rate = AVRational{config.frameRate, 1};
    // Copied after the encoder was opened, since opening fills in the parameter sets that the
    // track description needs.
    avcodec_parameters_from_context(videoStream->codecpar, video.get());
    // This tag says that the parameter sets are in the track description, and QuickTime players
    // expect it for HEVC.
    videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (config.audioEnabled) {
        if (QString error = openAudioEncoder(); !error.isEmpty())
            return error;
    }

    softwareFormat = hwDevice ? AV_PIX_FMT_P010LE : AV_PIX_FMT_YUV420P10LE;
    packet.reset(av_packet_alloc());

    rc = avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return QStringLiteral("The movie file could not be opened: ") + avErrorText(rc);
    // The header waits for the first frame: until then the sound track may still go.
    worker = std::thread([this] {
        FrameBands::nameThisThread("rec-encode");
        run();
    });
    // All that the two threads share is set up by now; later changes go through the mutex.
    converter = std::thread([this] {
        FrameBands::nameThisThread("rec-convert");
        convertLoop();
    });
    return {};
}

// Encoder thread, before the first frame: the tracks are fixed from here on.
bool MovieWriter::Private::writeHeader()
{
    bool withSound = false;
    {
        std::lock_guard lock(mutex);
        // The answer can no longer change: a picture was accepted before this thread got its first
        // item, and from then on dropSoundTrack leaves the flag alone.
        withSound = audio && soundTrackWanted;
    }
    if (withSound) {
        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream) {
            fail(QStringLiteral("The sound track could not be added"), AVERROR(ENOMEM));
            return false;
        }
        audioStream->time_base = audio->time_base;
        avcodec_parameters_from_context(audioStream->codecpar, audio.get());
    }
    const int rc = avformat_write_header(format, nullptr);
    if (rc < 0) {
        fail(QStringLiteral("The movie header could not be written"), rc);
        return false;
    }
    // Tells finish() that the encoders may be flushed and a trailer written; a trailer needs a
    // header before it.
    headerWritten = true;
    return true;
}

// A single thread takes and passes on the items, which keeps sound and pictures in the order they
// were appended. The conversion itself runs without the lock, so producers are not held up by it.
void MovieWriter::Private::convertLoop()
{
    // Frames converted ahead of the encoder; beyond that the converter waits
    // and the first queue fills (and drops) instead.
    constexpr int aheadOfEncoder = 2;
    for (;;) {
        QueueItem item;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty(); });
            item = std::move(queue.front());
            queue.pop_front();
            if (item.kind == QueueItem::Kind::video)
                --queuedVideo;
            else if (item.kind == QueueItem::Kind::audio)
                --queuedAudio;
        }
        if (item.kind == QueueItem::Kind::video) {
            // After one failure the remaining pictures are passed on without a frame, so the
            // message is written once and the queue still empties.
            if (conversionFailure.isEmpty())
                item.frame = convert(item.image);
            // Let go before the possible wait below, so that the producer can reuse the image's
            // memory early.
            item.image = QImage();
        }
        const bool end = item.kind == QueueItem::Kind::end;
        {
            std::unique_lock lock(mutex);
            if (item.kind == QueueItem::Kind::video) {
                // Only pictures wait here; sound and the end item pass at once. With two frames
                // waiting for the encoder the converter holds a third, the first queue grows to
                // its capacity, and appendVideoFrame starts to refuse.
                encoderRoom.wait(lock, [this] { return convertedVideo < aheadOfEncoder; });
                ++convertedVideo;
            }
            encodeQueue.push_back(std::move(item));
        }
        wakeEncoder.notify_one();
        if (end)
            return;
    }
}

// Runs until the end item, also after a failure: were it to stop early, the converter would wait
// for room without end and stopThreads could not join it.
void MovieWriter::Private::run()
{
    for (;;) {
        QueueItem item;
        {
            std::unique_lock lock(mutex);
            wakeEncoder.wait(lock, [this] { return !encodeQueue.empty(); });
            item = std::move(encodeQueue.front());
            encodeQueue.pop_front();
            if (item.kind == QueueItem::Kind::video)
                --convertedVideo;
        }
        if (item.kind == QueueItem::Kind::video)
            encoderRoom.notify_one();
        if (item.kind == QueueItem::Kind::end)
            return;
        // A picture without a frame means that its conversion failed. The converter wrote the text
        // before it queued the item, so taking the item under the mutex makes the text visible
        // here.
        if (item.kind == QueueItem::Kind::video && !item.frame && failure.isEmpty())
            failure = conversionFailure;
        // The first item is a picture, because sound is refused until one was accepted. A
        // recording that ends without any returns above and leaves no header.
        if (failure.isEmpty() && !headerWritten)
            writeHeader();
        if (!failure.isEmpty())
            continue; // keep emptying the queue; the movie is lost anyway
        if (item.kind == QueueItem::Kind::video)
            encodeVideo(std::move(item.frame), item.pts);
        else if (audioStream) {
            // Only the first sound item carries a time; the later ones have -1 and continue from
            // the running sample count.
            if (item.pts >= 0)
                audioNextPts = item.pts;
            queueAudio(item.samples);
        }
    }
}

// Converter thread: a 10-bit 4:2:0 frame of the movie's size, or null (and
// conversionFailure says why).
FramePtr MovieWriter::Private::convert(const QImage &source)
{
    // These three formats share one 32-bit layout and need no copy, as the alpha byte is ignored.
    // Anything else is converted to that layout first.
    const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_ARGB32
                                 || source.format() == QImage::Format_RGB32
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Same size into planar 10-bit: our own conversion, in bands.
    const bool direct = softwareFormat == AV_PIX_FMT_YUV420P10LE && image.size() == QSize(config.width, config.height);
    // The scaler is tied to one source size, so it is rebuilt when the pictures change size; for
    // the direct path it is not made at all.
    if (!direct && (!sws || image.size() != swsSourceSize)) {
        sws_freeContext(sws);
        sws = makeConverter(image.size());
        swsSourceSize = image.size();
    }
    FramePtr frame;
    {
        // Takes back a frame the encoder thread is done with, which saves allocating a large
        // buffer for each picture. The lock covers only the list, not the conversion.
        std::lock_guard lock(mutex);
        if (!spareFrames.empty()) {
            frame = std::move(spareFrames.back());
            spareFrames.pop_back();
        }
    }
    int rc = 0;
    if (!frame) {
        frame.reset(av_frame_alloc());
        frame->format = softwareFormat;
        frame->width = config.width;
        frame->height = config.height;
        rc = av_frame_get_buffer(frame.get(), 0);
    }
    if (rc == 0)
        rc = av_frame_make_writable(frame.get());
    // A missing scaler comes without an error code, so it is reported as an invalid argument.
    if ((!direct && !sws) || rc < 0) {
        conversionFailure = QStringLiteral("The frame converter failed: ") + avErrorText(rc < 0 ? rc : AVERROR(EINVAL));
        return nullptr;
    }
    const auto converting = std::chrono::steady_clock::now();
    if (direct) {
        if (!bands)
            bands = std::make_unique<FrameBands>(FrameBands::recordingThreads(), "rec-convert");
        // Two bands for each thread let a fast thread take over work from a slow one; a picture
        // below 720 rows is done as one band. The bands write into one frame without a lock, which
        // relies on FrameBands::rows giving even ranges that do not overlap.
        const int count = image.height() >= 720 ? bands->threads() * 2 : 1;
        bands->run(count, [&](int band) {
            const auto [first, end] = FrameBands::rows(band, count, image.height());
            bgraToYuv420p10(image.constBits(), image.bytesPerLine(), image.width(), first, end, frame.get());
        });
        convertTime += std::chrono::steady_clock::now() - converting;
        return frame;
    }
    FramePtr input(av_frame_alloc());
    input->format = AV_PIX_FMT_BGRA;
    input->width = image.width();
    input->height = image.height();
    // Only points at the image's pixels: the frame has no buffer reference, so freeing it leaves
    // them alone. The const_cast serves the field's type, as swscale only reads its source.
    input->data[0] = const_cast<uint8_t *>(image.constBits());
    input->linesize[0] = int(image.bytesPerLine());
    rc = sws_scale_frame(sws, frame.get(), input.get());
    convertTime += std::chrono::steady_clock::now() - converting;
    if (rc < 0) {
        conversionFailure = QStringLiteral("The frame converter failed: ") + avErrorText(rc);
        return nullptr;
    }
    return frame;
}

// Sends one converted frame to the encoder and writes out the packets that are ready. An error is
// recorded with fail(), and run() then skips whatever follows.
void MovieWriter::Private::encodeVideo(FramePtr frame, qint64 pts)
{
    const auto encoding = std::chrono::steady_clock::now();
    AVFrame *toEncode = frame.get();
    FramePtr hwFrame;
    int rc = 0;
    if (hwDevice) {
        hwFrame.reset(av_frame_alloc());
        // The surface comes from the pool given to the encoder, and the 10-bit picture is then
        // copied up into it. The software frame stays reusable.
        rc = av_hwframe_get_buffer(video->hw_frames_ctx, hwFrame.get(), 0);
        if (rc == 0)
            rc = av_hwframe_transfer_data(hwFrame.get(), frame.get(), 0);
        if (rc < 0) {
            fail(QStringLiteral("The video frame could not be uploaded"), rc);
            return;
        }
        toEncode = hwFrame.get();
    }
    // In ticks of 1/timescale, the time base the encoder was opened with.
    toEncode->pts = pts;
    rc = avcodec_send_frame(video.get(), toEncode);
    {
        // The encoder keeps a reference where it needs the pixels later; a
        // frame still shared is made writable anew before it is filled again.
        std::lock_guard lock(mutex);
        spareFrames.push_back(std::move(frame));
    }
    if (rc < 0) {
        fail(QStringLiteral("The video encoder failed"), rc);
        return;
    }
    // Counted when the encoder accepts the frame, before its packet is out; finish() uses both
    // values for the movie's duration.
    ++videoFramesWritten;
    lastWrittenPts = pts;
    // Draining after each send keeps the encoder's output empty, so the next send is not turned
    // away for lack of room.
    drain(video.get(), videoStream);
    encodeTime += std::chrono::steady_clock::now() - encoding;
}

// BGRA (full-range sRGB) of another size, or into P010, to 10-bit 4:2:0
// limited-range BT.709, in slices on a few threads.
SwsContext *MovieWriter::Private::makeConverter(QSize source)
{
    SwsContext *c = sws_alloc_context();
    if (!c)
        return nullptr;
    av_opt_set_int(c, "srcw", source.width(), 0);
    av_opt_set_int(c, "srch", source.height(), 0);
    av_opt_set_int(c, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(c, "dstw", config.width, 0);
    av_opt_set_int(c, "dsth", config.height, 0);
    av_opt_set_int(c, "dst_format", softwareFormat, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    // The thread count has to be set before the context is initialised, which is why it is built
    // from options and not with the one-call sws_getContext.
    av_opt_set_int(c, "threads", 4, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    // The 1 marks the source as full range and the first 0 the output as limited. The last three
    // values leave brightness, contrast and saturation as they are, 1 << 16 being 1.0.
    sws_setColorspaceDetails(c, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    return c;
}

void MovieWriter::Private::queueAudio(const std::vector<float> &samples)
{
    const std::size_t frames = samples.size() / audioChannels;
    // The encoder wants one plane for each channel, so L0 R0 L1 R1 becomes L0 L1 and R0 R1. What
    // does not fill a frame stays pending: 1500 samples at a frame size of 1024 leave 476 for the
    // next call.
    for (std::size_t i = 0; i < frames; ++i) {
        pendingLeft.push_back(samples[2 * i]);
        pendingRight.push_back(samples[2 * i + 1]);
    }
    encodeAudioFrames(false);
}

// Both pending lists have the same length throughout, so testing the left one is enough. Without
// flush it takes whole frames only; with flush, also the rest.
void MovieWriter::Private::encodeAudioFrames(bool flush)
{
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    const bool smallLast = audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    while (int(pendingLeft.size()) >= frameSize || (flush && !pendingLeft.empty())) {
        int count = std::min<int>(frameSize, int(pendingLeft.size()));
        // An encoder that cannot take a short last frame gets it filled up with silence.
        if (count < frameSize && !smallLast) {
            pendingLeft.resize(frameSize, 0.f);
            pendingRight.resize(frameSize, 0.f);
            count = frameSize;
        }
        // The encoder may still hold the samples of the previous frame; if so, this gives the
        // frame a new buffer before it is filled again.
        int rc = av_frame_make_writable(audioFrame.get());
        if (rc < 0) {
            fail(QStringLiteral("The sound frame could not be written"), rc);
            return;
        }
        audioFrame->nb_samples = count;
        std::copy_n(pendingLeft.begin(), count, reinterpret_cast<float *>(audioFrame->data[0]));
        std::copy_n(pendingRight.begin(), count, reinterpret_cast<float *>(audioFrame->data[1]));
        pendingLeft.erase(pendingLeft.begin(), pendingLeft.begin() + count);
        pendingRight.erase(pendingRight.begin(), pendingRight.begin() + count);
        // Times follow from the number of samples encoded, so the frames join without gaps or
        // overlaps.
        audioFrame->pts = audioNextPts;
        audioNextPts += count;
        rc = avcodec_send_frame(audio.get(), audioFrame.get());
        if (rc < 0) {
            fail(QStringLiteral("The sound encoder failed"), rc);
            return;
        }
        drain(audio.get(), audioStream);
    }
}

// Moves the finished packets of one encoder into the file. EAGAIN means it wants more input and
// EOF that it is flushed; both are the normal way out.
void MovieWriter::Private::drain(AVCodecContext *codec, AVStream *stream)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0) {
            fail(QStringLiteral("The encoder failed"), rc);
            return;
        }
        // Without a duration the muxer could not tell how long the last picture lasts. At 30
        // frames a second, a timescale of 600 would give 20 ticks.
        if (codec == video.get() && packet->duration == 0)
            packet->duration = timescale / config.frameRate;
        // The muxer may choose another time base for the track when it writes the header, so the
        // stream's value is read here and not assumed.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, also on error, so it can be
        // reused without an unref. It may hold packets back to order the two tracks by time.
        rc = av_interleaved_write_frame(format, packet.get());
        if (rc < 0) {
            fail(QStringLiteral("The movie could not be written"), rc);
            return;
        }
    }
}

MovieWriter::MovieWriter(std::unique_ptr<Private> data)
    : d(std::move(data))
{
}

// A writer dropped without finish() is finished here, so its threads end and the file is either
// completed or removed.
MovieWriter::~MovieWriter()
{
    if (d && !d->finished)
        finish();
}

std::unique_ptr<MovieWriter> MovieWriter::start(const MovieWriterConfig &config, QString *error)
{
    static std::once_flag quiet;
    // The log level is one setting for the whole process, so it is set once and not at each start.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    auto d = std::make_unique<Private>();
    d->config = config;
    const QString message = d->open();
    if (!message.isEmpty()) {
        // Destroying the data closes the file, which has to happen before it is removed.
        d.reset();
        QFile::remove(config.filePath);
        if (error)
            *error = message;
        return nullptr;
    }
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(d)));
}

// Returns false for a picture that is not taken; except after finish() such a picture counts as
// dropped. It does not wait for the encoder.
bool MovieWriter::appendVideoFrame(const QImage &frame, double seconds)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->finished)
            return false;
        if (frame.isNull()) {
            ++d->droppedFrames;
            return false;
        }
        // Times are relative to the first accepted picture: if that came at 100.0 s, one at 100.5
        // s gets half a timescale. The base is stored only on acceptance, so a null picture before
        // it does not shift the movie.
        const double base = d->videoStarted ? d->firstVideoSeconds : seconds;
        const qint64 pts = std::llround((seconds - base) * timescale);
        // The QuickTime muxer refuses a repeated time; a full queue means the
        // encoder is behind: both cost this frame, never a growing backlog.
        if (pts <= d->lastVideoPts || d->queuedVideo >= std::max(1, d->config.queueCapacity)) {
            ++d->droppedFrames;
            return false;
        }
        d->videoStarted = true;
        d->firstVideoSeconds = base;
        d->lastVideoPts = pts;
        ++d->queuedVideo;
        QueueItem item;
        item.kind = QueueItem::Kind::video;
        // Shares the pixels and does not copy them; the image stays referenced until the converter
        // has used it.
        item.image = frame;
        item.pts = pts;
        d->queue.push_back(std::move(item));
    }
    d->wake.notify_one();
    return true;
}

void MovieWriter::appendAudio(const float *interleaved, int frameCount, double seconds)
{
    // Read without the lock, because audio is set before start() returns and stays the same until
    // the writer is destroyed.
    if (!d->audio || frameCount <= 0)
        return;
    {
        std::lock_guard lock(d->mutex);
        if (d->finished || !d->soundTrackWanted)
            return;
        if (!d->videoStarted) {
            d->droppedAudioSamples += frameCount;
            return;
        }
        int skip = 0;
        const double offset = seconds - d->firstVideoSeconds;
        // Cuts off the samples that lie before the first picture: at 48000 a second, an offset of
        // -0.01 s skips 480. Rounding up keeps the first kept sample from being early, and the
        // small subtraction stops floating-point noise from turning 480 into 481.
        if (offset < 0)
            skip = std::min<int>(frameCount, int(std::ceil(-offset * audioSampleRate - 1e-6)));
        // Counts queued pieces of sound, not samples. Together with the limit on pictures it
        // bounds the memory used when the converter is behind.
        constexpr int maxQueuedAudio = 256;
        if (skip == frameCount || d->queuedAudio >= maxQueuedAudio) {
            d->droppedAudioSamples += frameCount;
            return;
        }
        d->droppedAudioSamples += skip;
        QueueItem item;
        item.kind = QueueItem::Kind::audio;
        // Copied, so the caller may reuse its buffer as soon as this returns.
        item.samples.assign(interleaved + std::size_t(skip) * audioChannels, interleaved + std::size_t(frameCount) * audioChannels);
        if (!d->audioStarted) {
            // The sound track starts where its first kept sample lies.
            d->audioStarted = true;
            // Sound that begins 0.25 s after the first picture starts at sample 12000 when there
            // are 48000 a second; a piece cut at the front starts at 0.
            item.pts = std::max<qint64>(0, std::llround(std::max(0.0, offset) * audioSampleRate));
        } else {
            item.pts = -1;
        }
        ++d->queuedAudio;
        d->queue.push_back(std::move(item));
    }
    d->wake.notify_one();
}

// Returns whether the movie will be without sound. Before the first picture that can still be
// arranged; afterwards the tracks count as fixed and the answer only reports what was decided.
bool MovieWriter::dropSoundTrack()
{
    std::lock_guard lock(d->mutex);
    if (d->videoStarted)
        return !d->audio || !d->soundTrackWanted;
    d->soundTrackWanted = false;
    return true;
}

bool MovieWriter::hasSoundTrack() const
{
    std::lock_guard lock(d->mutex);
    return d->audio && d->soundTrackWanted;
}

bool MovieWriter::isReadyForMoreMediaData() const
{
    std::lock_guard lock(d->mutex);
    // The same limit appendVideoFrame applies, so a producer can ask before it draws a picture. A
    // capacity of 0 or less still admits one.
    return !d->finished && d->queuedVideo < std::max(1, d->config.queueCapacity);
}

qint64 MovieWriter::droppedFrames() const
{
    std::lock_guard lock(d->mutex);
    return d->droppedFrames;
}

QString MovieWriter::encoderName() const
{
    // Needs no lock: the name is set in open(), before start() hands out the writer.
    return d->encoderName;
}

MovieWriterResult MovieWriter::finish()
{
    MovieWriterResult result;
    result.filePath = d->config.filePath;
    {
        std::lock_guard lock(d->mutex);
        if (d->finished) {
            result.error = QStringLiteral("The movie was already finished");
            return result;
        }
        // Set before the end item is queued: appends are refused from here on, so nothing can land
        // behind the end item, and the dropped counts are final.
        d->finished = true;
        result.droppedFrames = d->droppedFrames;
        result.droppedAudioSamples = d->droppedAudioSamples;
    }
    // Everything queued is still encoded before this returns. Afterwards this thread alone uses
    // the encoders, so the code below needs no lock.
    d->stopThreads();

    if (d->failure.isEmpty() && d->headerWritten) {
        // A null frame switches an encoder to flushing, and drain() then gets the packets it held
        // back. The pending sound has to be sent before that, because the encoder takes no frames
        // afterwards.
        avcodec_send_frame(d->video.get(), nullptr);
        d->drain(d->video.get(), d->videoStream);
        if (d->audioStream) {
            d->encodeAudioFrames(true);
            avcodec_send_frame(d->audio.get(), nullptr);
            d->drain(d->audio.get(), d->audioStream);
        }
    }
    int rc = d->headerWritten ? av_write_trailer(d->format) : 0;
    if (rc < 0)
        d->fail(QStringLiteral("The movie could not be finished"), rc);
    // Closing writes out what is still buffered, so a full disk may show only here. It also nulls
    // pb, and the destructor then does not close it again.
    rc = avio_closep(&d->format->pb);
    if (rc < 0)
        d->fail(QStringLiteral("The movie file could not be closed"), rc);

    result.videoFramesWritten = d->videoFramesWritten;
    result.convertSeconds = std::chrono::duration<double>(d->convertTime).count();
    result.encodeSeconds = std::chrono::duration<double>(d->encodeTime).count();
    // The last picture lasts one frame more: with a timescale of 600, 30 frames a second and a
    // last time of 580, that is (580 + 20) / 600 = 1 second.
    result.duration = d->videoFramesWritten > 0
                          ? double(d->lastWrittenPts + timescale / d->config.frameRate) / timescale
                          : 0;
    if (!d->failure.isEmpty())
        result.error = d->failure;
    else if (d->videoFramesWritten == 0)
        result.error = QStringLiteral("No video frames were recorded");
    result.saved = result.error.isEmpty();
    // A movie that failed or has no pictures is not left on disk.
    if (!result.saved)
        QFile::remove(d->config.filePath);
    return result;
}

QString movieFileName(const QDateTime &when)
{
    // Names sort by time and hold no colons. The resolution is one second, so two calls within the
    // same second give the same name.
    return QStringLiteral("pemrox_") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".mov");
}

QString moviesFolderPath()
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Falls back to the home folder when the system names no folder for movies.
    return movies.isEmpty() ? QDir::homePath() : movies;
}

} // namespace Pemrox
