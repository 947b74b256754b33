/*
 * Asks for the base of an interactive rebase and reports the answer through callbacks. The
 * constructor lays out the prompt, ties the field's colours to the theme and wires the two
 * buttons. Load Commits reads the field when clicked and passes its text through confirmedBase to
 * the confirm callback; Cancel only reports. Later records arrive through setRecord and reach the
 * hint label, not the field.
 */
#include "views/git/GitRebaseBaseCard.h"

#include "views/git/GitCardParts.h"
#include "views/kit/CardFrame.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

// Accepting the event stops it from going on to a parent widget, and skipping the base class keeps
// the line edit from emitting returnPressed. The keypad sends Key_Enter, so both codes are tested.
void GitRebaseBaseField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Blanks around the text are cut first, so "  HEAD~3 " gives "HEAD~3", while "   " counts as empty
// and gives "HEAD~1".
QString GitRebaseBaseCard::confirmedBase(const QString &input)
{
    const QString base = input.trimmed();
    return base.isEmpty() ? u"HEAD~1"_qs : base;
}

GitRebaseBaseCard::GitRebaseBaseCard(const GitRebaseBasePromptData &data, ThemeManager &theme, Confirm onConfirm,
                                     std::function<void()> onCancel, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_onConfirm(std::move(onConfirm))
    , m_onCancel(std::move(onCancel))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new CardHeader(theme, u"hand.tap.fill"_qs, u"Interactive Rebase"_qs);
    frame->setHeader(header);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto *intro = new QVBoxLayout;
    intro->setSpacing(4);
    intro->addWidget(new CardLabel(theme, u"Select Base Commit"_qs, CardColor::role(ThemeColorRole::accent),
                                   cardFont(11, QFont::Bold)));
    intro->addWidget(new CardLabel(theme, u"Choose where to start rewriting history from."_qs,
                                   CardColor::role(ThemeColorRole::muted), cardFont(12)));
    column->addLayout(intro);

    // The field's look: padded, on black at 20 % in a rounded box outlined in the accent.
    auto *fieldBox = new GitTintedBox(theme, CardColor::fixed(Qt::black, 0.2), 6,
                                      CardColor::role(ThemeColorRole::accent, 0.3));
    auto *fieldRow = gitRow(fieldBox, 0, {8, 8, 8, 8});
    m_field = new GitRebaseBaseField(data.suggestedBase);
    m_field->setPlaceholderText(u"e.g. HEAD~5 or origin/main"_qs);
    m_field->setFrame(false);
    m_field->setFont(monoCardFont(12));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    const auto colorField = [this, &theme] {
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, theme.color(ThemeColorRole::text));
        QColor placeholder = theme.color(ThemeColorRole::muted);
        palette.setColor(QPalette::PlaceholderText, placeholder);
        m_field->setPalette(palette);
    };
    // The signal reports later changes only, so the first colouring is done by hand. With the
    // field as context, Qt drops the connection when the field is destroyed.
    colorField();
    connect(&theme, &ThemeManager::appearanceChanged, m_field, colorField);
    fieldRow->addWidget(m_field);
    column->addWidget(fieldBox);

    // Made even without a hint, so that setRecord has a label to fill and show later.
    m_helper = new CardLabel(theme, data.helperText.value_or(QString()), CardColor::role(ThemeColorRole::muted, 0.7));
    QFont italic = cardFont(11);
    italic.setItalic(true);
    m_helper->setFont(italic);
    m_helper->setWordWrap(true);
    m_helper->setVisible(data.helperText.has_value());
    column->addWidget(m_helper);

    auto *buttons = new QHBoxLayout;
    m_cancel = new GitTextButton(theme, u"Cancel"_qs, GitTextButton::Look::quiet());
    m_load = new GitTextButton(theme, u"Load Commits"_qs, GitTextButton::Look::onward(u"arrow.right"_qs, true));
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_load);
    column->addLayout(buttons);
    frame->body()->addWidget(body);

    // Either callback may be empty, and calling an empty std::function throws, hence the tests.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_load, &QAbstractButton::clicked, this, [this] {
        if (m_onConfirm)
            m_onConfirm(confirmedBase(m_field->text()));
    });
}

// Afterwards data() may hold a suggested base that differs from the field's text; Load Commits
// goes by the field.
void GitRebaseBaseCard::setRecord(const GitRebaseBasePromptData &data)
{
    // The field is the user's; a newer record only changes the hint.
    m_data = data;
    m_helper->setText(data.helperText.value_or(QString()));
    m_helper->setVisible(data.helperText.has_value());
}

} // namespace Pemrox
