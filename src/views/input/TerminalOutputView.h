#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace Pemrox {

class CardRegistry;
struct HistoryEntry;
class StickyCommandHeader;
class TerminalViewModel;
class ThemeManager;
class TranscriptModel;
class TranscriptView;

// The scrolling transcript of one tab: the virtual row list of the tab's
// history, the sticky header while the running command's row has scrolled
// out at the top, and a banner while a terminal program runs. New entries are
// followed while the list is at the bottom; terminal-program output is followed
// unless the user is more than 150 pt away from the bottom; a new command, its
// end or a status change always go to the bottom;
// Alt+Down jumps there from anywhere in the app while the view is on screen,
// and Ctrl+Shift+C copies the transcript's selection;
// a tab shown again brings its saved entry back to the top. Owns the tab's
// TranscriptModel. Made by the tab content.
class TerminalOutputView final : public QWidget
{
    Q_OBJECT

public:
    // The running command's row counts as scrolled out this far above the top.
    static constexpr qreal commandScrolledOutBelow = -20;
    // The bottom counts as left when it lies this far below the viewport.
    static constexpr qreal scrolledUpBeyond = 150;
    static constexpr int followDelayMs = 50;
    static constexpr int restoreOnShowDelayMs = 100;
    static constexpr int restoreOnFlagDelayMs = 50;

    TerminalOutputView(TerminalViewModel &viewModel, ThemeManager &themeManager, CardRegistry &registry,
                       QWidget *parent = nullptr);
    ~TerminalOutputView() override;

    TranscriptView *transcript() const { return m_transcript; }
    TranscriptModel *model() const { return m_model.get(); }
    StickyCommandHeader *stickyHeader() const { return m_header; }
    QWidget *interactiveBanner() const { return m_banner; }

    bool isScrolledUp() const { return m_isScrolledUp; }
    bool isCommandScrolledOut() const { return m_isCommandScrolledOut; }
    // The newest command entry without a completion while the tab runs.
    const HistoryEntry *runningCommandEntry() const;

    // Geometry as the thresholds read it: the running command row's top edge
    // and the bottom edge of the content, both from the viewport's top.
    std::optional<qreal> runningCommandTop() const;
    qreal bottomAnchorTop() const;
    static bool isScrolledOut(qreal rowTop) { return rowTop < commandScrolledOutBelow; }
    static bool isScrolledUpAt(qreal anchorTop, qreal viewportHeight)
    {
        return anchorTop > viewportHeight + scrolledUpBeyond;
    }

    // Rows and columns of the terminal font that fit in the transcript.
    QSize gridSize() const;

    void scrollToBottom();
    // Alt+Down, and Ctrl+Shift+C with a selection: true when handled.
    bool handleOutputKeyPress(const QKeyEvent &event);

Q_SIGNALS:
    // Paste from the transcript's context menu: the clipboard's text, for the input bar.
    void pasteRequested(const QString &text);
    // The transcript now holds this many rows and columns of the terminal font.
    void gridSizeChanged(int rows, int columns);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyTheme();
    void updateGeometryState();
    void updateHeader();
    void updateBanner();
    void entryAppended(qsizetype index);
    void entryChanged(qsizetype index);
    void runStateChanged();
    void restoreLater(int delayMs);
    void updateGridSize();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    std::unique_ptr<TranscriptModel> m_model;
    StickyCommandHeader *m_header;
    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_bannerText;
    TranscriptView *m_transcript;
    QTimer *m_followTimer;
    QTimer *m_bannerTimer;
    bool m_isScrolledUp = false;
    bool m_isCommandScrolledOut = false;
    bool m_monitoring = false;
    bool m_wasRunning = false;
    int m_lastStatus = -1;
    mutable QString m_runningId;
    QSize m_gridSize;
};

} // namespace Pemrox
