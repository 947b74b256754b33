#pragma once

#include "session/PackageRecords.h"
#include "views/packages/PackageCardParts.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

namespace Pemrox {

class CardFrame;
class CardHeader;
class CardLabel;

// The card of a brewProgressUI entry: which Homebrew operation runs, its
// status line, the percentage and a thin bar; "Done" once complete, the
// error text instead of the progress when the record has one. The icon,
// band, percentage, bar and outline take the status colour: error with an
// error, else success when complete, else the accent. Display only.
class BrewProgressUI final : public RecordCard<BrewProgressData>
{
    Q_OBJECT

public:
    BrewProgressUI(const BrewProgressData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const BrewProgressData &data) override;
    const BrewProgressData &data() const { return m_data; }

    // The derived values of a record.
    static ThemeColorRole statusRole(const BrewProgressData &data);
    static QString operationSymbol(const QString &command);
    // Empty when progress is not above 0.
    static QString percentText(double progress);

    CardFrame *frame() const { return m_frame; }
    CardHeader *header() const { return m_header; }
    CardLabel *doneLabel() const { return m_done; }
    ElidedLabel *statusLabel() const { return m_progress->statusLabel(); }
    CardLabel *percentLabel() const { return m_progress->percentLabel(); }
    CardLabel *errorLabel() const { return m_error; }
    PackageProgressBar *bar() const { return m_progress->bar(); }
    QWidget *progressBlock() const { return m_progress; }

private:
    void apply(bool animate);

    BrewProgressData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    CardHeader *m_header;
    CardLabel *m_done;
    PackageProgressBlock *m_progress;
    CardLabel *m_error;
};

} // namespace Pemrox
