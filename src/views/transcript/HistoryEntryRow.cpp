/*
 * Shows one history entry as a row: an optional status badge, then a content widget chosen by
 * entry type. build makes that widget anew, through buildRich for types that use registered cards.
 * refresh takes the model's current copy of the entry and updates the widget in place where it
 * can, so a card keeps its state, and calls build where it can't. m_shown tells what m_content is,
 * and the static casts rely on it. m_cardSource and m_shownStep tell which card and decoding step
 * are on show, for refresh to compare with the model's payload.
 */
#include "views/transcript/HistoryEntryRow.h"

#include "appearance/ThemeManager.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/FallbackCard.h"
#include "views/transcript/OutputRow.h"
#include "views/transcript/PTYOutputRow.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TerminalCommandRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

HistoryEntryRow::HistoryEntryRow(const HistoryEntry &entry, TranscriptModel &model, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_model(&model)
    , m_layout(new QHBoxLayout(this))
    , m_contentLayout(new QVBoxLayout)
{
    m_layout->setContentsMargins(padding(entry.type));
    m_layout->setSpacing(6);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(2);
    m_layout->addLayout(m_contentLayout, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    build();
    // The first connection is filtered by the row's index; the second refreshes the row whenever
    // the session state changes, as running flags and the current path can alter a row whose entry
    // did not change.
    connect(&model, &QAbstractItemModel::dataChanged, this, &HistoryEntryRow::modelDataChanged);
    connect(&model, &TranscriptModel::sessionStateChanged, this, &HistoryEntryRow::refresh);
    connect(&model.selection(), &TextSelection::changed, this, [this] {
        // Rows without painted text show that a selection takes them whole.
        const bool whole = isSelectedWhole();
        // Repaints only when the answer flips, not at each step of a selection being dragged.
        if (whole != m_selectedWhole) {
            m_selectedWhole = whole;
            update();
        }
    });
}

bool HistoryEntryRow::isSelectedWhole() const
{
    if (!m_model || textView() || !m_content)
        return false;
    const auto range = m_model->selection().range(m_entry.id);
    // A plain text of 12 characters needs a range from 0 to at least 12. The last test rules out
    // an entry with empty text, for which 0 to 0 would otherwise count as whole.
    return range && range->first == 0 && range->second >= m_model->plainText(m_entry).size() && range->second > 0;
}

HistoryEntryRow::~HistoryEntryRow() = default;

// The height and column estimates read these margins too, so a change here moves the estimates
// along with the real layout.
QMargins HistoryEntryRow::padding(EntryType type)
{
    switch (type) {
    case EntryType::command:
        return {10, 6, 10, 6};
    case EntryType::output:
        return {10, 4, 10, 3};
    default:
        return {10, 2, 10, 1};
    }
}

// Only commands have a badge. One without an end time is running; one that ended with exit code 0
// is done, with 1 an error, and with no exit code it shows no badge.
std::optional<StatusType> HistoryEntryRow::badgeStatus(const HistoryEntry &entry)
{
    if (entry.type != EntryType::command)
        return std::nullopt;
    if (!entry.completedAt)
        return StatusType::running;
    if (!entry.exitCode)
        return std::nullopt;
    return *entry.exitCode == 0 ? StatusType::done : StatusType::error;
}

CardView *HistoryEntryRow::card() const
{
    // The cast is unchecked: m_shown is set to card only together with a widget that came from a
    // card factory.
    return m_shown == Shown::card ? static_cast<CardView *>(m_content) : nullptr;
}

StyledTextView *HistoryEntryRow::textView() const
{
    // qobject_cast gives null for a null m_content, so a row with no widget has no text view
    // either.
    if (auto *output = qobject_cast<OutputRow *>(m_content))
        return output->textView();
    if (auto *pty = qobject_cast<PTYOutputRow *>(m_content))
        return pty->textView();
    return nullptr;
}

// Gives a height from the entry alone, with no widget built. An entry that is not output, or is
// empty, counts as 24 pixels.
int HistoryEntryRow::estimatedHeight(const HistoryEntry &entry, qreal cellWidth, int lineHeight, int width)
{
    constexpr int otherRow = 24;
    if (entry.type != EntryType::output || entry.content.isEmpty())
        return otherRow;
    return outputHeight(estimateRows(entry.content, outputColumns(cellWidth, width)), lineHeight);
}

int HistoryEntryRow::outputColumns(qreal cellWidth, int width)
{
    const QMargins margins = padding(EntryType::output);
    const int textWidth = width - margins.left() - margins.right() - OutputRow::gutterWidth - OutputRow::textLeading;
    // Both lower bounds matter: a cell width of 0 would divide by zero, and a row narrower than
    // its margins would give no columns. With 400 pixels left for text and cells 8 wide, the
    // result is 50.
    return std::max(1, int(textWidth / std::max<qreal>(1, cellWidth)));
}

int HistoryEntryRow::outputHeight(qint64 rows, int lineHeight)
{
    const QMargins margins = padding(EntryType::output);
    // Computed in 64 bits because the row count may be huge. Ten rows of 16 give 160 plus margins
    // 4 and 3, so 167; two million such rows pass the tallest size Qt allows a widget and are cut
    // to it.
    const qint64 height = rows * std::max(1, lineHeight) + margins.top() + margins.bottom();
    return int(std::min<qint64>(height, QWIDGETSIZE_MAX));
}

QString HistoryEntryRow::failureText() const
{
    const auto *label = m_shown == Shown::failureText ? static_cast<QLabel *>(m_content) : nullptr;
    return label ? label->text() : QString();
}

void HistoryEntryRow::clearContent()
{
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        delete m_content;
    }
    // Deleting a layout does not delete its widgets, so the content and the box around a card are
    // deleted separately. The box is null for content that is not a card.
    delete m_cardBox;
    m_cardBox = nullptr;
    m_content = nullptr;
    m_shown = Shown::nothing;
    // The card source, waiting flag and step describe the widget just deleted. Left standing, they
    // could make refresh take the next content for a continuation of the old one.
    m_cardSource.reset();
    m_recordPending = false;
    m_shownStep = {};
}

void HistoryEntryRow::setContent(QWidget *content, Shown shown, Qt::Alignment alignment)
{
    m_content = content;
    m_shown = shown;
    if (!content)
        return;
    if (shown != Shown::card) {
        m_contentLayout->addWidget(content, 0, alignment);
        return;
    }
    // A card takes the row's width; one with a maximum of its own stops
    // there and keeps to the left, the rest of the width left empty.
    m_cardBox = new QHBoxLayout;
    m_cardBox->setContentsMargins(0, 0, 0, 0);
    m_cardBox->setSpacing(0);
    // Factor 1 against 0 gives the card all the width up to its own maximum. In 980 pixels a card
    // limited to 600 leaves 380 to the stretch.
    m_cardBox->addWidget(content, 1);
    m_cardBox->addStretch(0);
    m_contentLayout->addLayout(m_cardBox);
}

// Throws the old content away, and with it whatever the user did in a card, so refresh comes here
// only when an update in place won't do.
void HistoryEntryRow::build()
{
    clearContent();
    updateBadge();
    if (!m_model)
        return;
    TranscriptModel &model = *m_model;
    ThemeManager &theme = model.themeManager();
    switch (m_entry.type) {
    case EntryType::command:
        setContent(new TerminalCommandRow(m_entry.path.value_or(model.currentPath()), m_entry.content,
                                          m_entry.agentName, theme, this),
                   Shown::command, {});
        break;
    case EntryType::output:
        // Empty output gets no widget at all; refresh builds the row again when the first text
        // arrives.
        if (!m_entry.content.isEmpty()) {
            auto *output = new OutputRow(m_entry.content, model.gpuAnsiParser(), model.isSessionRunning(),
                                         model.outputPosition(m_entry), theme, this);
            output->textView()->setSelection(&model.selection(), m_entry.id);
            setContent(output, Shown::output, {});
        }
        break;
    case EntryType::error:
        setContent(new ErrorRow(m_entry.content, theme, this), Shown::error, {});
        break;
    case EntryType::ptyOutput:
        if (!m_entry.content.isEmpty()) {
            // The handler holds the model weakly. A key that comes after the model is gone gets
            // false, meaning it was not taken.
            QPointer<TranscriptModel> weak(&model);
            auto handler = [weak](const TerminalKey &key) { return weak && weak->actions().writePTYKey(key); };
            auto *pty = new PTYOutputRow(m_entry.content, model.ansiParser(), model.gpuAnsiParser(),
                                         model.isPTYRunning(), handler, model, theme, this);
            pty->textView()->setSelection(&model.selection(), m_entry.id);
            setContent(pty, Shown::ptyOutput, {});
        }
        break;
    default:
        buildRich();
        break;
    }
    updateTextRow();
}

// Tries the outcomes in order: no card gives the fallback box, a record still being decoded shows
// nothing yet, a failed decode shows the failure text if there is one, and a record goes to the
// card's factory. Needs a live model, which build has checked.
void HistoryEntryRow::buildRich()
{
    TranscriptModel &model = *m_model;
    ThemeManager &theme = model.themeManager();
    const TranscriptModel::Payload payload = model.payload(m_entry);
    // Kept before the early returns, because refresh compares it with the current card even while
    // the record is pending.
    m_cardSource = payload.card;
    if (!payload.card) {
        setContent(new FallbackCard(m_entry.type, m_entry.content, theme, this), Shown::fallback);
        return;
    }
    if (payload.pending) {
        m_shown = Shown::pending; // the model refreshes the row when the record is ready
        return;
    }
    const CardPresentation &presentation = payload.card->presentation;
    if (!payload.record) {
        if (!presentation.decodeFailureText)
            return; // nothing: only the paddings remain
        auto *label = new QLabel(*presentation.decodeFailureText, this);
        label->setTextFormat(Qt::PlainText);
        if (presentation.failurePointSize) {
            QFont font = label->font();
            font.setPointSizeF(*presentation.failurePointSize);
            label->setFont(font);
        }
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         presentation.failureRole ? theme.color(*presentation.failureRole) : SystemColor::red);
        label->setPalette(palette);
        setContent(label, Shown::failureText);
        return;
    }
    CardView *card = payload.card->create(*payload.record, model.actions());
    // The factory may decline with null. The fallback box then stands although m_cardSource is
    // set, so refresh rebuilds the row on new content and gives the factory another try.
    if (!card) {
        setContent(new FallbackCard(m_entry.type, m_entry.content, theme, this), Shown::fallback);
        return;
    }
    noteShownStep(payload);
    card->setParent(this);
    // Set before the card goes into the layout, so it knows its entry by the time it is shown.
    card->setEntryId(m_entry.id);
    if (presentation.fixedHeight)
        card->setFixedHeight(*presentation.fixedHeight);
    setContent(card, Shown::card);
}

// Remembers which decode the card's record came from, how far that had got and whether more is to
// come. Call it whenever a record is handed to the card, or refresh will misjudge the next step.
void HistoryEntryRow::noteShownStep(const TranscriptModel::Payload &payload)
{
    m_shownStep = {payload.decodeSerial, payload.step, payload.partial};
}

void HistoryEntryRow::updateBadge()
{
    const auto status = badgeStatus(m_entry);
    if (!status) {
        delete m_badge;
        m_badge = nullptr;
        return;
    }
    // A badge already there is changed in place: a command that ends with exit code 0 goes from
    // running to done on the same widget.
    if (m_badge) {
        m_badge->setStatus(*status);
        return;
    }
    if (!m_model)
        return;
    m_badge = new StatusBadge(*status, 10, m_model->themeManager(), this);
    // Index 0 puts the badge to the left of the content column, which the constructor has already
    // added.
    m_layout->insertWidget(0, m_badge, 0, Qt::AlignVCenter);
}

// The flags and run state of a text row; cheap, done on every refresh.
void HistoryEntryRow::updateTextRow()
{
    if (!m_model)
        return;
    if (auto *output = qobject_cast<OutputRow *>(m_content)) {
        output->setPosition(m_model->outputPosition(m_entry));
        output->setRunning(m_model->isSessionRunning());
        const qsizetype index = m_model->indexOf(m_entry.id);
        const auto &history = m_model->history();
        // The first row has nothing above it, and the test for index > 0 keeps index - 1 in range.
        // paintEvent uses the flag to join the gutter line to the output above.
        m_followsOutput = index > 0 && history.at(index - 1).type == EntryType::output;
        update();
    } else if (auto *pty = qobject_cast<PTYOutputRow *>(m_content)) {
        pty->setRunning(m_model->isPTYRunning());
    } else if (auto *command = qobject_cast<TerminalCommandRow *>(m_content)) {
        // A command without a path of its own shows the tab's current path, so its text can change
        // although its entry did not.
        command->setValues(m_entry.path.value_or(m_model->currentPath()), m_entry.content, m_entry.agentName);
    }
}

void HistoryEntryRow::refresh()
{
    if (!m_model)
        return;
    const HistoryEntry *current = m_model->entry(m_entry.id);
    // The model no longer has the entry: the row keeps its last copy and only the run state is
    // brought up to date.
    if (!current) {
        updateTextRow();
        return;
    }
    // The old copy is kept because the branches below decide by comparing it with the new one.
    const HistoryEntry previous = std::exchange(m_entry, *current);
    const bool emptinessChanged = previous.content.isEmpty() != m_entry.content.isEmpty();
    if (previous.type != m_entry.type
        || (emptinessChanged && (m_entry.type == EntryType::output || m_entry.type == EntryType::ptyOutput))) {
        // A new type has other paddings and another widget, and output that turns empty or stops
        // being empty gains or loses its widget, so neither can be updated in place.
        m_layout->setContentsMargins(padding(m_entry.type));
        build();
        return;
    }
    updateBadge();
    switch (m_entry.type) {
    case EntryType::command:
    case EntryType::output:
    case EntryType::ptyOutput:
        // A command row has no branch here, since updateTextRow hands it its values at the end.
        if (auto *output = qobject_cast<OutputRow *>(m_content))
            output->setContent(m_entry.content);
        else if (auto *pty = qobject_cast<PTYOutputRow *>(m_content))
            pty->setContent(m_entry.content);
        break;
    case EntryType::error:
        if (auto *error = qobject_cast<ErrorRow *>(m_content))
            error->setContent(m_entry.content);
        break;
    default: {
        const TranscriptModel::Payload payload = m_model->payload(m_entry);
        // Compares the registration, not just the type: when another card takes over the type, the
        // row is rebuilt even if the content is the same.
        const bool sameCard = m_shown == Shown::card && payload.card && payload.card == m_cardSource;
        // The card shows the first part of a record still coming: later steps grow it.
        const bool growing = sameCard && m_shownStep.partial && m_shownStep.decode == payload.decodeSerial
                             && !payload.pending && previous.content == m_entry.content;
        if (growing && payload.record) {
            // A refresh for some other reason can bring the step already shown. With step 3 on
            // show, another 3 is skipped and a 4 is handed on as growth.
            if (payload.step != m_shownStep.step)
                card()->applyGrownRecord(*payload.record);
            noteShownStep(payload);
        } else if (growing) {
            build(); // a later part did not decode: the failure text
            return;
        } else if (sameCard && payload.pending) {
            // The same card with a new record: push it in, so the card keeps its state.
            m_recordPending = true; // the card stays until the worker's record comes
        } else if (sameCard && payload.record) {
            // When the record comes back from the worker, the content equals the copy taken at the
            // earlier refresh, so only this flag tells that the card still shows the old record.
            const bool waited = std::exchange(m_recordPending, false);
            if (previous.content != m_entry.content || waited) {
                card()->applyRecord(*payload.record);
                noteShownStep(payload);
            }
        } else if (m_shown == Shown::pending && payload.card == m_cardSource && !payload.pending) {
            build(); // the record came back from the worker
            return;
        } else if (m_shown == Shown::fallback && !payload.card) {
            // Still no card for the type, so the box just takes the new text.
            static_cast<FallbackCard *>(m_content)->setContent(m_entry.content);
        } else if (previous.content != m_entry.content || payload.card != m_cardSource || m_recordPending) {
            // Also reached when a card was waiting for its new record and that did not decode: the
            // waiting flag brings the row here, and the failure text replaces the outdated card.
            build();
            return;
        }
        break;
    }
    }
    updateTextRow();
}

// Turns an output row into the row of another output entry without making new widgets. On false
// nothing has been changed. As both entries are output, the paddings and the missing badge stay
// right.
bool HistoryEntryRow::reuseFor(const HistoryEntry &entry)
{
    auto *output = m_shown == Shown::output ? qobject_cast<OutputRow *>(m_content) : nullptr;
    if (!output || !m_model || m_entry.type != EntryType::output || entry.type != EntryType::output
        || entry.content.isEmpty())
        return false;
    // A row the user is pressing or typing into stays what it is.
    const QWidget *grabber = QWidget::mouseGrabber();
    const QWidget *focus = QApplication::focusWidget();
    if ((grabber && (grabber == this || isAncestorOf(grabber))) || (focus && (focus == this || isAncestorOf(focus))))
        return false;
    // Must come first: the selection and updateTextRow below look things up by m_entry's id.
    m_entry = entry;
    m_selectedWhole = false; // rows with painted text show the selection themselves
    output->setContent(m_entry.content);
    output->textView()->setSelection(&m_model->selection(), m_entry.id);
    updateTextRow();
    output->restartPulse();
    return true;
}

void HistoryEntryRow::modelDataChanged(const QModelIndex &first, const QModelIndex &last)
{
    if (!m_model)
        return;
    // Looked up at each signal rather than stored, since an entry's index shifts when entries
    // before it come or go.
    const qsizetype index = m_model->indexOf(m_entry.id);
    if (index >= first.row() && index <= last.row())
        refresh();
}

void HistoryEntryRow::paintEvent(QPaintEvent *)
{
    if (m_selectedWhole && m_content && m_model) {
        // Qt paints a parent before its children, so this tint lies beneath the content widget and
        // shows where that is transparent.
        QPainter(this).fillRect(m_content->geometry(), withOpacity(m_model->themeManager().accentColor(), 0.35));
        return;
    }
    // The output gutter's line runs on through the row's own paddings to the
    // next output entry's dot.
    auto *output = qobject_cast<OutputRow *>(m_content);
    if (!output || !output->isGutterShown() || !m_model)
        return;
    const QColor line = withOpacity(m_model->themeManager().mutedColor(), 0.2);
    const QPoint center = output->geometry().topLeft() + output->dotCenter();
    QPainter painter(this);
    // Runs from the row's top edge down to the dot. Taking half a pixel off centres the line:
    // around x = 20 it covers 19.5 to 20.5.
    if (m_followsOutput)
        painter.fillRect(QRectF(center.x() - 0.5, 0, 1, output->geometry().top() + OutputRow::dotTop), line);
    if (output->isLineShown()) {
        // QRect::bottom() is the last pixel inside, hence the + 1. Output at 4 with height 40
        // gives 44, and in a row 47 high the line fills the remaining 3 pixels.
        const int bottom = output->geometry().bottom() + 1;
        painter.fillRect(QRectF(center.x() - 0.5, bottom, 1, height() - bottom), line);
    }
}

} // namespace Pemrox
