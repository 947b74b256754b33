#pragma once

#include "session/GitRecords.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace Pemrox {

class CardFrame;
class CardHeader;
class CardLabel;

// A progress bar 6 points high: a muted track and a fill of a theme role whose
// width eases in and out to each new percentage. Not clamped: the writers keep
// the percentage within 0...100.
class TransferProgressBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int animationMs = 350;

    explicit TransferProgressBar(ThemeManager &theme, QWidget *parent = nullptr);

    // The first value is shown at once, later ones are eased to.
    void setProgress(qint64 percent);
    void setRole(ThemeColorRole role);
    ThemeColorRole role() const { return m_role; }
    // The fill's share of the width now, and where it is going.
    qreal fraction() const { return m_fraction; }
    qreal targetFraction() const { return m_target; }
    QVariantAnimation *animation() const { return m_animation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    ThemeColorRole m_role = ThemeColorRole::accent;
    QVariantAnimation *m_animation;
    qreal m_fraction = 0;
    qreal m_target = 0;
    bool m_started = false;
};

// The body of a progress card: the phase with the percentage and the bar, or
// the error text in their place.
class TransferProgressView final : public QWidget
{
    Q_OBJECT

public:
    explicit TransferProgressView(ThemeManager &theme, QWidget *parent = nullptr);

    void setState(const QString &phase, qint64 progress, const std::optional<QString> &error, ThemeColorRole role);

    CardLabel *phaseLabel() const { return m_phase; }
    CardLabel *percentLabel() const { return m_percent; }
    CardLabel *errorLabel() const { return m_error; }
    TransferProgressBar *bar() const { return m_bar; }

private:
    QWidget *m_progress;
    CardLabel *m_phase;
    CardLabel *m_percent;
    TransferProgressBar *m_bar;
    CardLabel *m_error;
};

// The look of a progress card, first match: an error, complete, running.
struct TransferLook
{
    QString symbol;
    ThemeColorRole role;
};
TransferLook transferLook(bool hasError, bool isComplete, const QString &runningSymbol);

// The frame of a progress card: the text role at 4 % inside, outline and header band of the role.
CardFrameStyle transferFrameStyle(ThemeColorRole role);

// remote, separator, branch in a header: the names in 11-point monospaced
// accent (the branch medium), the separator muted.
class RemoteBranchView final : public QWidget
{
    Q_OBJECT

public:
    RemoteBranchView(ThemeManager &theme, const QString &separator, QWidget *parent = nullptr);

    void setNames(const QString &remote, const QString &branch);
    CardLabel *remoteLabel() const { return m_remote; }
    CardLabel *branchLabel() const { return m_branch; }

private:
    CardLabel *m_remote;
    CardLabel *m_branch;
};

// A text on a rounded fill of a card colour (the badges of the transfer cards).
class TransferBadge final : public QWidget
{
    Q_OBJECT

public:
    TransferBadge(ThemeManager &theme, const QString &text, const QFont &font, CardColor foreground,
                  CardColor background, QMargins padding, qreal radius, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    CardColor background() const { return m_background; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_text;
    CardColor m_foreground;
    CardColor m_background;
    QMargins m_padding;
    qreal m_radius;
};

// The texts of the visible labels and badges under root, in the order they were made.
QStringList shownCardTexts(const QWidget &root);

// The card of a gitTransferUI entry: a pull or push while git runs.
class GitTransferCard final : public RecordCard<GitTransferProgressData>
{
    Q_OBJECT

public:
    GitTransferCard(const GitTransferProgressData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitTransferProgressData &data) override;
    const GitTransferProgressData &data() const { return m_data; }
    TransferLook look() const;

    CardFrame *frame() const { return m_frame; }
    CardHeader *header() const { return m_header; }
    TransferProgressView *progress() const { return m_progress; }
    RemoteBranchView *names() const { return m_names; }

private:
    void apply();

    GitTransferProgressData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    CardHeader *m_header;
    RemoteBranchView *m_names;
    TransferProgressView *m_progress;
};

} // namespace Pemrox
