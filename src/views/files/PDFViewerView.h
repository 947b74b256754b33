#pragma once

#include <memory>

#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

class QPdfDocument;
class QPdfView;
class QStackedWidget;

namespace Pemrox {

class CardActions;
class CardLabel;

// The card of a pdfViewerUI entry: name, size and page count, the document
// in a continuous page view with zoom buttons, and a button that hands the
// file to the desktop's default application. The document is loaded once per
// card on the pool, page sizes included, and handed to the view when ready; a
// file that cannot be opened shows why.
class PDFViewerView final : public RecordCard<PDFViewerData>
{
    Q_OBJECT

public:
    static constexpr qreal minimumZoom = 0.25;
    static constexpr qreal maximumZoom = 4.0;
    static constexpr qreal zoomStep = 0.25;
    static constexpr int documentHeight = 500;
    static constexpr int placeholderHeight = 300;

    enum class State { loading, ready, failed };

    PDFViewerView(const PDFViewerData &data, CardActions &actions, QWidget *parent = nullptr);
    ~PDFViewerView() override;

    void setRecord(const PDFViewerData &data) override;

    const PDFViewerData &data() const { return m_data; }
    State state() const { return m_state; }
    // "Cannot open PDF" and the reason, while failed.
    QString failureText() const;
    QPdfDocument *document() const { return m_document; }
    QPdfView *documentView() const { return m_view; }

    qreal zoomScale() const { return m_zoom; }
    void zoomIn();
    void zoomOut();
    // "100%"
    QString zoomText() const;
    // "Page 1 of 12", empty without pages.
    QString pageLabelText() const;
    QStringList headerTexts() const;
    void openInDefaultApp();

    static QString zoomLabel(qreal zoom);
    // The reason shown for a document error.
    static QString failureReason(int error);

private:
    struct DocumentLoad;

    void startLoading();
    void cancelLoading();
    void documentLoaded(const std::shared_ptr<DocumentLoad> &load);
    void fail(const QString &reason);
    void showDocument();
    void presetScrollBars();
    void applyZoom();
    void applyData();

    PDFViewerData m_data;
    CardActions &m_actions;
    State m_state = State::loading;
    qreal m_zoom = 1.0;
    int m_currentPage = 1;
    QPdfDocument *m_document = nullptr;
    std::shared_ptr<DocumentLoad> m_load;
    QSizeF m_pageExtent;
    QPdfView *m_view = nullptr;
    QStackedWidget *m_content = nullptr;
    CardLabel *m_placeholderTitle = nullptr;
    CardLabel *m_placeholderReason = nullptr;
    CardLabel *m_name = nullptr;
    CardLabel *m_size = nullptr;
    CardLabel *m_pages = nullptr;
    CardLabel *m_zoomLabel = nullptr;
    CardLabel *m_pageLabel = nullptr;
    bool m_loadStarted = false;
};

// The card of pdfViewerUI entries (the module "pdf" registers it).
[[nodiscard]] CardRegistrations registerPdfCards(CardRegistry &registry);

} // namespace Pemrox
