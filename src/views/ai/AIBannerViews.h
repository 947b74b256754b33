#pragma once

#include "appearance/FrameTicker.h"
#include "session/AIRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QAbstractButton>
#include <QPointer>

class QLabel;
class QScrollArea;

namespace Pemrox {

class CardFrame;
class CardLabel;
class ElidedCardLabel;
class PaintedBox;
class SectionReveal;
class SymbolView;

// A pressable row holding other widgets (banners and summary rows).
class PressableRow final : public QAbstractButton
{
public:
    using Paint = std::function<void(QPainter &, const QRectF &)>;
    explicit PressableRow(Paint paint, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_paint;
};

// The card of an aiErrorUI entry: an orange banner with the title, the
// summary cut to one line and a chevron; pressing it opens the full error
// text below, in a box at most 200 points high that scrolls. Its colours are
// its own and the same in every theme.
class AIErrorView final : public RecordCard<AIErrorData>
{
    Q_OBJECT

public:
    static inline const QColor orange = SystemColor::orange;
    // The secondary label colour of a dark desktop.
    static inline const QColor secondary = QColor(235, 235, 245, 153);
    static constexpr int maximumDetailsHeight = 200;

    // The theme only carries the kit's widgets; no colour is read from it.
    AIErrorView(const AIErrorData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AIErrorData &data) override;
    const AIErrorData &data() const { return m_data; }
    bool isExpanded() const;
    void toggle();
    PressableRow *banner() const { return m_banner; }
    ElidedCardLabel *summaryLabel() const { return m_summary; }
    SymbolView *chevron() const { return m_chevron; }
    SectionReveal *details() const { return m_details; }
    QScrollArea *detailsScroll() const { return m_scroll; }
    QLabel *detailsLabel() const { return m_detailsText; }
    QStringList shownTexts() const;
    QLabel *titleLabel() const { return m_title; }

private:
    void apply();

    AIErrorData m_data;
    PressableRow *m_banner;
    QLabel *m_title;
    ElidedCardLabel *m_summary;
    SymbolView *m_chevron;
    SectionReveal *m_details;
    QScrollArea *m_scroll;
    QLabel *m_detailsText;
};

// The card of an aiCollapseUI entry: the summary on a row with a chevron;
// pressing the row opens or closes the content below, with an overshooting
// ease of 0.3 s.
class AICollapseView final : public RecordCard<AICollapseData>
{
    Q_OBJECT

public:
    AICollapseView(const AICollapseData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AICollapseData &data) override;
    const AICollapseData &data() const { return m_data; }
    bool isExpanded() const;
    void toggle();
    PressableRow *summaryRow() const { return m_row; }
    ElidedCardLabel *summaryLabel() const { return m_summary; }
    SymbolView *chevron() const { return m_chevron; }
    SectionReveal *panel() const { return m_panel; }
    CardLabel *contentLabel() const { return m_content; }

private:
    void applyTheme();

    AICollapseData m_data;
    QPointer<ThemeManager> m_theme;
    PressableRow *m_row;
    SymbolView *m_chevron;
    ElidedCardLabel *m_summary;
    SectionReveal *m_panel;
    CardLabel *m_content;
};

// The symbol and colour role of a notice kind.
QString notificationSymbol(AINotificationData::NotificationType type);
ThemeColorRole notificationRole(AINotificationData::NotificationType type);

// The card of an aiNotificationUI entry: a banner tinted by its kind with
// the kind's symbol, the title and the body.
class AINotificationView final : public RecordCard<AINotificationData>
{
    Q_OBJECT

public:
    AINotificationView(const AINotificationData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AINotificationData &data) override;
    const AINotificationData &data() const { return m_data; }
    CardFrame *frame() const { return m_frame; }
    SymbolView *symbol() const { return m_symbol; }
    CardLabel *titleLabel() const { return m_title; }
    CardLabel *bodyLabel() const { return m_body; }

private:
    void apply();

    AINotificationData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    SymbolView *m_symbol;
    CardLabel *m_title;
    CardLabel *m_body;
};

ThemeColorRole progressRole(AIProgressData::ProgressStatus status);
// progress × 100 cut toward zero, then "%": 0.456 gives "45%", 1.5 "150%".
QString progressPercentText(double progress);

// The status indicator of a progress card, painted: a small spinner, the
// turning arrows, a check mark or a cross. It turns with a FrameTicker, so
// nothing runs while it is hidden.
class ProgressIndicator final : public QWidget
{
public:
    enum class Mode { spinner, arrows, completed, failed };
    ProgressIndicator(ThemeManager &theme, QWidget *parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    QString symbol() const; // empty for the spinner
    FrameTicker *ticker() const { return m_ticker; }
    // Turns of the running symbol (one per second).
    double phase() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    Mode m_mode = Mode::spinner;
    FrameTicker *m_ticker;
};

// The card of an aiProgressUI entry: the status indicator, the message and,
// with a fraction, the bar and the percentage, tinted by the status.
class AIProgressView final : public RecordCard<AIProgressData>
{
    Q_OBJECT

public:
    AIProgressView(const AIProgressData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AIProgressData &data) override;
    const AIProgressData &data() const { return m_data; }
    CardFrame *frame() const { return m_frame; }
    ProgressIndicator *indicator() const { return m_indicator; }
    CardLabel *messageLabel() const { return m_message; }
    PaintedBox *bar() const { return m_bar; }
    CardLabel *percentLabel() const { return m_percent; }
    // The fill's width for a track width (never negative).
    qreal fillWidth(qreal trackWidth) const;

private:
    void apply();

    AIProgressData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    ProgressIndicator *m_indicator;
    CardLabel *m_message;
    PaintedBox *m_bar;
    CardLabel *m_percent;
};

} // namespace Pemrox
