/*
 * Reads duration, size and single pictures out of movie files, and still pictures through Qt's
 * image readers. Each call opens the file anew, and small owner structs release the FFmpeg objects
 * on every return path. movieFrame seeks to a keyframe before the wanted time and decodes forward
 * from there, and readStillPicture falls back to it when the file is not an image Qt can read.
 */
#include "recording/MovieProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QImageReader>

#include <memory>

namespace Pemrox {

namespace {

// When opening fails, avformat_open_input frees the context and nulls the pointer, so the
// destructor has nothing left to close.
struct Input
{
    AVFormatContext *format = nullptr;
    ~Input()
    {
        if (format)
            avformat_close_input(&format);
    }
};

// The free functions accept pointers to null, so a decoder that was only partly set up is released
// the same way.
struct Decoder
{
    AVCodecContext *codec = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    ~Decoder()
    {
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

bool open(Input &input, const QString &path)
{
    const QByteArray name = path.toUtf8();
    if (avformat_open_input(&input.format, name.constData(), nullptr, nullptr) < 0)
        return false;
    return avformat_find_stream_info(input.format, nullptr) >= 0;
}

QImage toImage(const AVFrame *frame, QSize maxSize)
{
    QSize size(frame->width, frame->height);
    if (size.isEmpty())
        return {};
    // Fits the picture into maxSize, enlarging it too when it is smaller: 1920x1080 into 320x320
    // becomes 320x180. The lower bound of 1 keeps a very narrow picture from rounding to an empty
    // side.
    if (!maxSize.isEmpty())
        size = size.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                     size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    // The matrix and range the movie is tagged with (swscale assumes BT.601).
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
    sws_setColorspaceDetails(sws, sws_getCoefficients(space), frame->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // On a little-endian machine ARGB32 lies in memory as B, G, R, A, which is the BGRA that
    // swscale writes, so it can write straight into the image.
    QImage image(size, QImage::Format_ARGB32);
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return image;
}

} // namespace

MovieInfo probeMovie(const QString &path)
{
    MovieInfo info;
    Input input;
    if (!open(input, path))
        return info;
    // The container's duration counts microseconds: 2500000 gives 2.5 seconds. An unknown or
    // negative one leaves the field empty.
    if (input.format->duration != AV_NOPTS_VALUE && input.format->duration >= 0)
        info.duration = double(input.format->duration) / AV_TIME_BASE;
    const int index = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVCodecParameters *par = input.format->streams[index]->codecpar;
        if (par->width > 0 && par->height > 0)
            info.size = QSize(par->width, par->height);
    }
    return info;
}

QImage movieFrame(const QString &path, double seconds, QSize maxSize)
{
    Input input;
    if (!open(input, path))
        return {};
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return {};
    AVStream *stream = input.format->streams[index];
    Decoder d;
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || !d.frame || !d.packet || avcodec_parameters_to_context(d.codec, stream->codecpar) < 0
        || avcodec_open2(d.codec, codec, nullptr) < 0)
        return {};
    // Converts seconds to the stream's own ticks: 1.5 s in a stream of 1/600 s ticks is 900.
    const int64_t target = av_rescale_q(int64_t(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // The backward flag lands on a keyframe at or before the target, as decoding can only begin at
    // one; the loop below then walks forward to the target.
    if (seconds > 0)
        av_seek_frame(input.format, index, target, AVSEEK_FLAG_BACKWARD);

    // Each decoded frame overwrites this, so when the movie ends before the target the last frame
    // remains.
    QImage best;
    const auto take = [&]() -> bool { // true: the frame at or past the target
        best = toImage(d.frame, maxSize);
        const int64_t pts = d.frame->best_effort_timestamp;
        return seconds <= 0 || pts == AV_NOPTS_VALUE || pts >= target;
    };
    bool done = false;
    while (!done && av_read_frame(input.format, d.packet) >= 0) {
        if (d.packet->stream_index == index && avcodec_send_packet(d.codec, d.packet) >= 0) {
            while (!done && avcodec_receive_frame(d.codec, d.frame) >= 0)
                done = take();
        }
        av_packet_unref(d.packet);
    }
    if (!done) { // drain what the decoder still holds
        // A null packet tells the decoder that no more input comes, and it then hands out the
        // frames it held back.
        avcodec_send_packet(d.codec, nullptr);
        while (!done && avcodec_receive_frame(d.codec, d.frame) >= 0)
            done = take();
    }
    return best;
}

QImage readStillPicture(const QString &path, QSize atLeast)
{
    QImageReader reader(path);
    // The size is read without decoding the picture. Only when both sides exceed atLeast is a
    // smaller decode asked for: 4000x3000 for 1920x1080 becomes 1920x1440, which still covers it.
    const QSize full = reader.size();
    if (full.isValid() && !atLeast.isEmpty() && full.width() > atLeast.width() && full.height() > atLeast.height())
        reader.setScaledSize(full.scaled(atLeast, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    return image.isNull() ? movieFrame(path, 0) : image;
}

} // namespace Pemrox
