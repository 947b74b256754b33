#pragma once

#include "appearance/FrameTicker.h"
#include "session/UpdateRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

class QLabel;

namespace Pemrox {

class CardLabel;
class ClampedText;
class PaintedBox;
class SymbolView;
class ThemeManager;

// The card of an updateAvailableUI entry: the running and the offered version,
// the release notes and the hint to type /update. It only informs: no buttons,
// and it reacts to no click, key or hover (the /update command runs the
// update). Its icon pulses three times in six seconds the first time the card
// is shown, unless the desktop turned animations off. Made by the card
// registered in registerAccountCards; colours follow the theme except the
// card's own indigo (its labels recolour themselves on a theme change).
class UpdateAvailableView final : public RecordCard<UpdateAvailableData>
{
    Q_OBJECT

public:
    static constexpr double pulseDuration = 2.0;
    static constexpr int pulseCycles = 3;
    // When the icon snaps back to rest after its pulse.
    static constexpr double pulseEndSeconds = pulseCycles * pulseDuration + 0.2;
    static inline const QColor indigo = QColor(0x63, 0x66, 0xf1);

    // clock: seconds for the pulse (the wall clock when empty).
    UpdateAvailableView(const UpdateAvailableData &data, ThemeManager &themeManager, bool reduceMotion,
                        AnimationClock clock = {}, QWidget *parent = nullptr);
    ~UpdateAvailableView() override;

    void setRecord(const UpdateAvailableData &data) override;

    const UpdateAvailableData &data() const { return m_data; }

    // How far the pulse is on, 0 (rest) to 1, t seconds after it started:
    // eased forward, back and forward in 2 s each, held until 6.2 s, then 0.
    static double pulsePhase(double seconds);
    bool hasStartedPulse() const { return m_hasStartedPulse; }
    double currentPulse() const;
    qreal glowScale() const { return 1.0 + 0.15 * currentPulse(); }
    qreal glowOpacity() const { return 0.8 - 0.3 * currentPulse(); }
    qreal sparklesOpacity() const { return 0.5 + 0.5 * currentPulse(); }

    // The desktop's "animations off" setting (GTK's gtk-enable-animations).
    static bool systemReducesMotion();

    // What the parts show, for tests and accessibility.
    QString currentVersionText() const;
    QString latestVersionText() const;
    QStringList releaseNoteLines() const;
    QStringList labelTexts() const;
    // The footer's texts, left to right: "Type", "/update", "to download and
    // install", "Press ↩ to run".
    QStringList hintTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyData();
    void applyTheme();
    void tickPulse();

    UpdateAvailableData m_data;
    QPointer<ThemeManager> m_themeManager;
    bool m_reduceMotion;
    AnimationClock m_clock;
    bool m_hasStartedPulse = false;
    double m_pulseStart = 0;
    FrameTicker *m_ticker;

    PaintedBox *m_icon;
    CardLabel *m_title;
    PaintedBox *m_badge;
    CardLabel *m_subtitle;
    SymbolView *m_sparkles;
    QWidget *m_versions;
    SymbolView *m_currentSymbol;
    CardLabel *m_currentLabel;
    CardLabel *m_currentVersion;
    PaintedBox *m_currentPill;
    SymbolView *m_latestSymbol;
    CardLabel *m_latestLabel;
    CardLabel *m_latestVersion;
    PaintedBox *m_latestPill;
    QList<PaintedBox *> m_dots;
    SymbolView *m_chevron;
    SymbolView *m_notesSymbol;
    CardLabel *m_notesLabel;
    ClampedText *m_notes;
    QWidget *m_hintRow;
    QWidget *m_hint;
    SymbolView *m_hintSymbol;
    QList<CardLabel *> m_hintTexts;
    CardLabel *m_command;
    PaintedBox *m_commandChip;
    QWidget *m_keyboardHint;
    SymbolView *m_keyboardSymbol;
    CardLabel *m_keyboardText;
};

// Registers the update card for updateAvailableUI entries; keep the returned
// handle as long as the cards may be shown.
[[nodiscard]] CardRegistration registerAccountCards(CardRegistry &registry);

} // namespace Pemrox
