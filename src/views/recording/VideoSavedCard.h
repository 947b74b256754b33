#pragma once

#include "session/CryptoRecords.h"
#include "views/kit/ResultCardFrame.h"
#include "views/transcript/CardRegistry.h"

#include <QImage>
#include <QPointer>

class QVBoxLayout;

namespace Pemrox {

class CardButton;
class ThemeManager;

// The transcript card of a finished recording: header with a checkmark that
// springs in, a thumbnail taken from the movie at 1 s, the duration,
// resolution, size and folder, and open / show / copy actions.
class VideoSavedCard final : public RecordCard<VideoSavedData>
{
    Q_OBJECT

public:
    static constexpr int checkmarkDelayMs = ResultCardFrame::checkmarkDelayMs;
    static constexpr int preferredWidth = 560;
    static constexpr QSize thumbnailSize{120, 68};

    VideoSavedCard(const VideoSavedData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const VideoSavedData &data) override;
    const VideoSavedData &data() const { return m_data; }

    bool showsCheckmark() const { return m_result->checkmarkDue(); }
    bool hasThumbnail() const { return !m_thumbnail.isNull(); }
    // label -> value of the detail rows, in order.
    QList<std::pair<QString, QString>> detailRows() const;

    void openVideo();
    void revealInFolder();
    void copyPath();

    QSize sizeHint() const override { return m_result->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_result->heightForWidth(width); }

Q_SIGNALS:
    void thumbnailReady();

private:
    void rebuild();
    void generateVideoThumbnail();

    VideoSavedData m_data;
    QPointer<ThemeManager> m_theme;
    QImage m_thumbnail;
    ResultCardFrame *m_result;
    CardFrame *m_frame;
    QWidget *m_detailsBox;
    QVBoxLayout *m_details;
    class ElidedLabel *m_fileName;
    QWidget *m_thumbnailWidget = nullptr;
};

CardRegistrations registerRecordingCards(CardRegistry &registry);

} // namespace Pemrox
