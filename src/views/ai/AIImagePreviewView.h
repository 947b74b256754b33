#pragma once

#include "session/AIRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QImage>
#include <QPointer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Pemrox {

class CardButton;
class CardHeader;
class CardLabel;
class ThemeManager;

// The card of an aiImagePreviewUI entry: one image from a local path ("~/"
// is the home folder) or an address, over a checkerboard, with its size in
// pixels, an optional caption, "Reveal" for a local file and a double-click
// that opens it (an address opens in the browser). The image loads anew each
// time the card appears: files are read and every image decoded off the main
// thread; addresses are fetched over https (plain http only to loopback),
// need status 200 and at most 20 MB. A failure shows its text in the card.
class AIImagePreviewView final : public RecordCard<AIImagePreviewData>
{
    Q_OBJECT

public:
    static constexpr qint64 maximumDownloadBytes = qint64(20) << 20;

    AIImagePreviewView(const AIImagePreviewData &data, ThemeManager &theme, QWidget *parent = nullptr);
    ~AIImagePreviewView() override;

    void setRecord(const AIImagePreviewData &data) override;
    const AIImagePreviewData &data() const { return m_data; }

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QImage &image() const { return m_image; }
    bool isRemote() const;
    // The local path with a leading "~" made the home folder.
    QString expandedPath() const;
    // The size the image is drawn at within a width.
    QSize imageSizeFor(int width) const;

    void loadImage();
    void openImage();
    void revealImage();

    CardHeader *header() const { return m_header; }
    CardLabel *sizeLabel() const { return m_size; }
    CardButton *revealButton() const { return m_reveal; }
    CardLabel *captionLabel() const { return m_caption; }
    QWidget *imageArea() const { return m_area; }

Q_SIGNALS:
    // After a load ended (image or error).
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyRecord();
    void loadRemote();
    void decode(QByteArray bytes, const QString &failure);
    void finish(QImage image, const QString &failure);

    ThemeManager &m_theme;
    AIImagePreviewData m_data;
    QImage m_image;
    bool m_loading = true;
    std::optional<QString> m_error;
    CardHeader *m_header;
    CardLabel *m_size;
    CardButton *m_reveal;
    CardLabel *m_caption;
    QWidget *m_captionBox;
    QWidget *m_area;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace Pemrox
