/*
 * Converts styled runs into HTML and shows them in a label whose text can be selected with the
 * mouse. The primary colour is written into the HTML, so a new colour takes effect only through
 * another call to setAttributedText.
 */
#include "views/transcript/AttributedTextLabel.h"

#include "appearance/EmojiText.h"

namespace Pemrox {

namespace {

// Alpha is written as a fraction with three decimals: red at alpha 128 becomes
// rgba(255,0,0,0.502).
QString cssColor(const QColor &color)
{
    return u"rgba(%1,%2,%3,%4)"_qs.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

AttributedTextLabel::AttributedTextLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // QLabel changes its own focus policy in this call, so the policy set below has to come after
    // it.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selection by mouse only: the keyboard stays with whoever holds it.
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AttributedTextLabel::setAttributedText(const AttributedText &text, const QColor &primaryColor)
{
    m_text = text;
    setText(toHtml(text, primaryColor));
}

QString AttributedTextLabel::toHtml(const AttributedText &text, const QColor &primaryColor)
{
    QString html;
    // A rough allowance of 64 characters of markup per run; it only saves reallocations.
    html.reserve(text.text.size() + qsizetype(text.runs.size()) * 64 + 64);
    html += u"<div style=\"white-space:pre-wrap; color:"_qs + cssColor(primaryColor) + u"\">"_qs;
    for (std::size_t i = 0; i < text.runs.size(); ++i) {
        // Escaping comes first, so markup in the text is shown literally and nothing
        // withColorEmoji adds gets escaped. Only text covered by a run reaches the result.
        const QString piece = withColorEmoji(text.runText(i).toString().toHtmlEscaped());
        const AnsiAttributes &attributes = text.runs[i].attributes;
        if (attributes.isDefault()) {
            html += piece;
            continue;
        }
        const RunStyle style = runStyle(attributes, primaryColor);
        QString css;
        if (style.foreground)
            css += u"color:"_qs + cssColor(*style.foreground) + u';';
        if (style.background)
            css += u"background-color:"_qs + cssColor(*style.background) + u';';
        if (style.font == RunStyle::Font::boldMonospaced)
            css += u"font-weight:bold;"_qs;
        else if (style.font == RunStyle::Font::italicMonospaced)
            css += u"font-style:italic;"_qs;
        if (style.underline)
            css += u"text-decoration:underline;"_qs;
        html += u"<span style=\""_qs + css + u"\">"_qs + piece + u"</span>"_qs;
    }
    html += u"</div>"_qs;
    return html;
}

} // namespace Pemrox
