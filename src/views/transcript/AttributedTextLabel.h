#pragma once

#include "shell/AttributedText.h"

#include <QColor>
#include <QLabel>

namespace Pemrox {

// Selectable, wrapping text drawn from an AttributedText: each run's colours
// and styles become rich-text spans (runStyle of the shell layer); text without
// a colour of its own takes the given primary colour. Used by the output and
// terminal rows.
class AttributedTextLabel final : public QLabel
{
public:
    explicit AttributedTextLabel(QWidget *parent = nullptr);

    void setAttributedText(const AttributedText &text, const QColor &primaryColor);
    const AttributedText &attributedText() const { return m_text; }

    // The rich text of an attributed text (escaped; line feeds kept).
    static QString toHtml(const AttributedText &text, const QColor &primaryColor);

private:
    AttributedText m_text;
};

} // namespace Pemrox
