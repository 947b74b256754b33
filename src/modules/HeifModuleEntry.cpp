// The module "heif": HEIC and HEIF images decoded by libheif.
#include <QFile>
#include <QImage>

#include <libheif/heif.h>

#include <functional>

// The primary image of the file as convert makes it from the decoded pixels
// (a view valid only during the call); a null image when it does not decode.
// Any thread.
extern "C" Q_DECL_EXPORT QImage pemrox_heif_decode(const QString &path,
                                                   const std::function<QImage(const QImage &view)> &convert)
{
    QImage result;
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (heif_context_read_from_file(context, file.constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
               == heif_error_Ok) {
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        if (plane && width > 0 && height > 0)
            result = convert(QImage(plane, width, height, stride, QImage::Format_RGBA8888));
    }
    if (image)
        heif_image_release(image);
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(context);
    return result;
}
