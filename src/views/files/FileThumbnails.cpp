/*
 * Decodes image files into small thumbnails on worker threads and hands them to the main thread
 * through a cache. A request puts an entry in the queue table and starts a pool task; the task
 * decodes the file, or skips it when its shared wanted flag was cleared meanwhile, and posts the
 * outcome to the main thread. There finish() removes the entry, stores the result and emits the
 * signals. The queue table and the cache are touched on the main thread only, so the atomic flag
 * is what both sides share.
 */
#include "views/files/FileThumbnails.h"

#include "platform/Modules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <functional>

namespace Pemrox {

bool isThumbnailExtension(const QString &extension)
{
    static const QSet<QString> extensions{u"png"_qs,  u"jpg"_qs,  u"jpeg"_qs, u"gif"_qs, u"webp"_qs, u"heic"_qs,
                                          u"heif"_qs, u"tiff"_qs, u"tif"_qs,  u"bmp"_qs, u"ico"_qs};
    return extensions.contains(extension);
}

namespace {

QSize fitted(QSize size)
{
    // Small images are never enlarged. Larger ones are scaled: 176 × 88 becomes 88 × 44, and 1000
    // × 5 would round to 88 × 0, which expandedTo lifts to 88 × 1.
    if (size.width() <= thumbnailSide && size.height() <= thumbnailSide)
        return size;
    return size.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// libheif's decoding, in the module "heif".
QImage decodeHeif(const QString &path)
{
    using Decode = QImage(const QString &, const std::function<QImage(const QImage &)> &);
    const auto decode = moduleFunction<Decode>(u"heif"_qs, "pemrox_heif_decode");
    if (!decode)
        return {};
    return decode(path, [](const QImage &view) {
        return view.scaled(fitted(view.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
}

} // namespace

QImage decodeThumbnail(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"heic"_qs || extension == u"heif"_qs)
        return decodeHeif(path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The scaled size applies before the orientation, and fitting the longer
    // side does not depend on which side that is.
    if (size.isValid())
        reader.setScaledSize(fitted(size));
    QImage image = reader.read();
    // The format did not tell its size before decoding, so the full image was read and is scaled
    // here.
    if (!image.isNull() && !size.isValid())
        image = image.scaled(fitted(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

ThumbnailLoader::ThumbnailLoader(QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(2);
    // Thumbnails are at most 88 × 88 × 4 bytes: the cache costs are kilobytes.
    m_cache.setMaxCost(64 * 1024);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Tasks that have not started yet see the cleared flag and skip decoding, so the wait below
    // lasts only for decodes already running.
    for (const Queued &queued : std::as_const(m_queued))
        queued.wanted->store(false);
    m_pool.waitForDone();
}

ThumbnailLoader &ThumbnailLoader::shared()
{
    static ThumbnailLoader loader;
    return loader;
}

QImage ThumbnailLoader::cached(const QString &path) const
{
    const Result *result = m_cache.object(path);
    return result ? result->image : QImage();
}

bool ThumbnailLoader::failed(const QString &path) const
{
    const Result *result = m_cache.object(path);
    return result && result->failed;
}

void ThumbnailLoader::request(const QString &path, const void *owner)
{
    if (const auto queued = m_queued.find(path); queued != m_queued.end()) {
        queued->wanted->store(true); // wanted again before its turn came
        queued->owner = owner;
        return;
    }
    const QDateTime modified = QFileInfo(path).lastModified();
    // A failed decode is kept as a result as well, so a broken file is not tried again until its
    // modification time changes.
    if (const Result *result = m_cache.object(path); result && result->modified == modified)
        return;
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    m_queued.insert(path, Queued{wanted, owner});
    QPointer<ThumbnailLoader> self(this);
    m_pool.start([self, path, modified, wanted] {
        const bool dropped = !wanted->load();
        const QImage image = dropped ? QImage() : decodeThumbnail(path);
        QMetaObject::invokeMethod(
            qApp ? static_cast<QObject *>(qApp) : nullptr,
            [self, path, modified, image, dropped, wanted] {
                // The flag's address identifies the request: an outcome is taken only while the
                // table still holds that same request.
                if (self && self->m_queued.value(path).wanted == wanted)
                    self->finish(path, modified, image, dropped);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::finish(const QString &path, const QDateTime &modified, const QImage &image, bool dropped)
{
    // Removed before the signals, so a slot that requests the same path again queues a new load.
    m_queued.remove(path);
    if (dropped) {
        ++m_dropped;
        Q_EMIT settled(path);
        return;
    }
    ++m_decoded;
    // A full 88 × 88 image has 30976 bytes and costs 30; a null image still costs 1.
    const int cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    m_cache.insert(path, new Result{image, modified, image.isNull()}, cost);
    Q_EMIT loaded(path);
    Q_EMIT settled(path);
}

void ThumbnailLoader::keepOnly(const void *owner, const QSet<QString> &paths)
{
    for (auto it = m_queued.cbegin(); it != m_queued.cend(); ++it) {
        // The entry stays in the table until its task reports back, so a new request can revive
        // it.
        if (it->owner == owner && !paths.contains(it.key()))
            it->wanted->store(false);
    }
}

void ThumbnailLoader::clear()
{
    m_cache.clear();
}

} // namespace Pemrox
