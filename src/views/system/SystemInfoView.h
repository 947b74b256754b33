#pragma once

#include "appearance/ThemeManager.h"
#include "session/ProcessRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QList>
#include <QPointer>

#include <optional>

namespace Pemrox {

class CardActions;
class CardLabel;

// One block of the system card: its lines and, for memory and disk, the fill
// of its usage bar.
struct SystemInfoBlock
{
    QString icon;
    QString title;
    ThemeColorRole color = ThemeColorRole::info;
    QList<std::pair<QString, QString>> items; // label, value
    std::optional<double> progress;
};

// The card of a systemInfoUI entry: the host name over three blocks side by
// side, CPU (model, cores, usage), MEMORY and DISK (total, used, free, and a
// bar that turns warning-coloured above 70 % and error-coloured above 90 %),
// with one line on what the Linux figures mean. It shows the snapshot as it
// was taken and has no actions.
class SystemInfoView final : public RecordCard<SystemDisplayInfo>
{
    Q_OBJECT

public:
    SystemInfoView(const SystemDisplayInfo &info, CardActions &actions, QWidget *parent = nullptr);

    void setRecord(const SystemDisplayInfo &info) override;

    // "16.0 GB" from 1 GiB on, else whole MiB ("512 MB", "0 MB").
    static QString formatBytes(quint64 bytes);
    // The bar colour of a fill: error above 0.9, warning above 0.7, else the block's own.
    static ThemeColorRole barColor(double fraction, ThemeColorRole own);
    static QList<SystemInfoBlock> blocksOf(const SystemDisplayInfo &info);
    // What the figures mean on Linux, shown under the blocks.
    static QString linuxNote();

    const SystemDisplayInfo &info() const { return m_info; }
    QString hostnameText() const;

private:
    void applyRecord();

    SystemDisplayInfo m_info;
    QPointer<ThemeManager> m_theme;
    CardLabel *m_hostname = nullptr;
    QList<QWidget *> m_blocks;
};

} // namespace Pemrox
