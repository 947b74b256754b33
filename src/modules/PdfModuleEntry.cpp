// The module "pdf": a document's page count and the PDF viewer card, on QtPdf.
#include "modules/ModuleCards.h"
#include "views/files/PDFViewerView.h"

#include <QPdfDocument>

using namespace Pemrox;

// 0 when the file does not open as a PDF. Any thread.
extern "C" Q_DECL_EXPORT qint64 pemrox_pdf_page_count(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return 0;
    return document.pageCount();
}

extern "C" Q_DECL_EXPORT CardRegistry &pemrox_pdf_cards()
{
    return moduleCards<registerPdfCards>();
}
