#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Pemrox {

class FrameTicker;
class ThemeManager;

// A picture in a circle of a given diameter: the picture downloaded from
// imageURL once it loads, a spinner on a muted disc while it downloads and
// nothing is shown yet, otherwise the symbol imageName in the accent colour;
// optionally ringed. Only http(s) addresses are fetched, with a time limit and
// a size cap; a download for an address that is no longer current is dropped.
// The picture lives in this view only.
class CircularAvatarView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 maximumImageBytes = 8 * 1024 * 1024;
    static constexpr int transferTimeoutMs = 20000;

    CircularAvatarView(const QString &imageName, qreal size, std::optional<QColor> borderColor, qreal borderWidth,
                       std::optional<QString> imageURL, ThemeManager &themeManager, QWidget *parent = nullptr);

    QString imageName() const { return m_imageName; }
    qreal diameter() const { return m_size; }
    std::optional<QString> imageURL() const { return m_imageURL; }
    // Reloads when the value changes (absent included).
    void setImageURL(const std::optional<QString> &imageURL);
    void setBorder(std::optional<QColor> color, qreal width);

    bool isLoading() const { return m_isLoading; }
    bool hasRemoteImage() const { return !m_remoteImage.isNull(); }
    QImage remoteImage() const { return m_remoteImage; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // After every change of the picture or the loading flag.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadImage();
    void cancelDownload();
    void setLoading(bool loading);

    QString m_imageName;
    qreal m_size;
    std::optional<QColor> m_borderColor;
    qreal m_borderWidth;
    std::optional<QString> m_imageURL;
    QPointer<ThemeManager> m_themeManager;
    QImage m_remoteImage;
    bool m_isLoading = false;
    QPointer<QNetworkReply> m_reply;
    QNetworkAccessManager *m_network;
    FrameTicker *m_spinner;
};

} // namespace Pemrox
