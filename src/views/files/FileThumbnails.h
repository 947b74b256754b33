#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace Pemrox {

// The 11 extensions (lower case) whose files get a thumbnail try.
bool isThumbnailExtension(const QString &extension);

// Decodes a thumbnail that fits thumbnailSide pixels on its longer side, in
// its own proportions and upright (EXIF orientation applied): Qt's readers
// (PNG, JPEG, GIF, BMP, ICO; WebP and TIFF with the image-formats plugins),
// then libheif for HEIC and HEIF. A null image when nothing decodes the file.
// Thread-safe: touches nothing shared.
inline constexpr int thumbnailSide = 88;
QImage decodeThumbnail(const QString &path);

// Loads thumbnails on a small pool of its own and keeps them by path and
// modification time. A card asks for the tiles it paints and then says which
// tiles it still shows; a queued load of a tile no longer shown is dropped
// before it decodes. Main thread only (the decoding aside).
class ThumbnailLoader final : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailLoader(QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    static ThumbnailLoader &shared();

    // The thumbnail when it is loaded; a null image when it is not (yet), or
    // when the file did not decode (failed() says which).
    QImage cached(const QString &path) const;
    bool failed(const QString &path) const;
    // Queues a load for owner (a card) unless one is queued or a result for
    // the file's current modification time is kept.
    void request(const QString &path, const void *owner);
    // The paths owner still shows: its queued loads of every other path are dropped.
    void keepOnly(const void *owner, const QSet<QString> &paths);

    QThreadPool &pool() { return m_pool; }
    // Loads decoded and dropped so far (tests and benchmarks).
    qint64 decodedCount() const { return m_decoded; }
    qint64 droppedCount() const { return m_dropped; }
    qsizetype queuedCount() const { return m_queued.size(); }
    void clear();

Q_SIGNALS:
    void loaded(const QString &path);
    // A queued load ended, decoded or dropped (a tile still shown asks again).
    void settled(const QString &path);

private:
    struct Result
    {
        QImage image;
        QDateTime modified;
        bool failed = false;
    };
    void finish(const QString &path, const QDateTime &modified, const QImage &image, bool dropped);

    QThreadPool m_pool;
    QCache<QString, Result> m_cache;
    struct Queued
    {
        std::shared_ptr<std::atomic<bool>> wanted;
        const void *owner = nullptr;
    };
    QHash<QString, Queued> m_queued;
    qint64 m_decoded = 0;
    qint64 m_dropped = 0;
};

} // namespace Pemrox
