#pragma once

#include "session/CryptoRecords.h"
#include "views/kit/ResultCardFrame.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>
#include <QVariantAnimation>

class QHBoxLayout;
class QVBoxLayout;

namespace Pemrox {

class CardButton;
class CardFrame;
class CardLabel;
class ElidedLabel;
class PaintedBox;
class SymbolView;
class ThemeManager;

// The symbol of an operation: sealing or opening a file or a folder.
QString cryptoOperationSymbol(bool isEncrypt, bool isFolder);
// "File Encryption", "Folder Decryption", ...
QString cryptoOperationTitle(bool isEncrypt, bool isFolder);

// The card of a running /crypto operation (cryptoProgressUI): what is sealed
// or opened, the percentage, the status line, the bar with its shine, for a
// folder the count and the current file, and two badges. Tinted purple for an
// encryption, info for a decryption. The icon and the shine start moving when
// the card is first shown. No actions.
class CryptoProgressCard final : public RecordCard<CryptoProgressData>
{
    Q_OBJECT

public:
    CryptoProgressCard(const CryptoProgressData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const CryptoProgressData &data) override;
    const CryptoProgressData &data() const { return m_data; }

    bool isPulsing() const { return m_pulsing; }
    // What the parts show, for tests.
    QString titleText() const;
    QString percentText() const;
    QString statusText() const;
    // "3/10 files", empty when hidden.
    QString countText() const;
    // Empty when the row is hidden.
    QString currentFileText() const;
    QStringList badgeTexts() const;
    bool showsShine() const { return m_data.progress > 0 && m_data.progress < 1; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply();
    ThemeColorRole tint() const;

    CryptoProgressData m_data;
    QPointer<ThemeManager> m_theme;
    bool m_pulsing = false;
    QVariantAnimation m_swing;
    QVariantAnimation m_sweep;

    CardFrame *m_frame;
    PaintedBox *m_icon;
    CardLabel *m_title;
    ElidedLabel *m_fileName;
    PaintedBox *m_percent;
    CardLabel *m_status;
    CardLabel *m_count;
    PaintedBox *m_bar;
    QWidget *m_currentRow;
    ElidedLabel *m_currentFile;
    PaintedBox *m_kindBadge;
    PaintedBox *m_operationBadge;
};

// The card of a finished /crypto operation (cryptoResultUI): the outcome, the
// original and the output with its folder, the fingerprint, the password
// warning after an encryption, and two actions on the output path: reveal it
// in the file manager and copy it. The checkmark springs in 0.3 s after the
// card is first shown.
class CryptoResultCard final : public RecordCard<CryptoResultData>
{
    Q_OBJECT

public:
    static constexpr int checkmarkDelayMs = ResultCardFrame::checkmarkDelayMs;
    // The width the card takes when the row has room for it.
    static constexpr int preferredWidth = 560;

    CryptoResultCard(const CryptoResultData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const CryptoResultData &data) override;
    const CryptoResultData &data() const { return m_data; }

    bool showsCheckmark() const;
    QString titleText() const;
    // label -> value of the detail rows, in order.
    QList<std::pair<QString, QString>> detailRows() const;
    QStringList detailIcons() const;
    bool showsWarning() const;
    CardButton *revealButton() const { return m_reveal; }
    CardButton *copyButton() const { return m_copy; }

    // The warning wraps: the height follows the width the card really gets.
    QSize sizeHint() const override { return m_result->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_result->heightForWidth(width); }

    static inline const QString warningText = QStringLiteral(
        "Remember your password! This file can only be decrypted using the Pemrox app. The password hint is "
        "stored only on this device.");

private:
    void rebuild();

    CryptoResultData m_data;
    QPointer<ThemeManager> m_theme;
    ResultCardFrame *m_result;
    CardFrame *m_frame;
    PaintedBox *m_badge;
    CardLabel *m_title;
    CardLabel *m_message;
    QVBoxLayout *m_details;
    QWidget *m_detailsBox;
    CardButton *m_reveal;
    CardButton *m_copy;
};

[[nodiscard]] CardRegistrations registerCryptoCards(CardRegistry &registry);

} // namespace Pemrox
