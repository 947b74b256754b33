#pragma once

#include "appearance/ThemeManager.h"
#include "session/CryptoRecords.h"
#include "recording/PermissionManager.h"
#include "views/transcript/CardRegistry.h"

#include <QAbstractButton>
#include <QPointer>

namespace Pemrox {

class CardActions;
class CardButton;
class CardLabel;

// How a row shows its status text: "authorized" GRANTED in the success
// colour with a checkmark, "denied" DENIED in the error colour with a cross,
// any other text (also "Authorized") PENDING in the warning colour.
struct PermissionBadge
{
    QString text;
    QString symbol;
    ThemeColorRole color;
};
PermissionBadge permissionBadge(const QString &status);
// "Screen Recording", "Camera Access", "Microphone Access", "Accessibility".
QString permissionTitle(PermissionRequestType type);

// The card of a permissionsUI entry: one row per permission with its status
// badge, in the record's order. A row opens the desktop's settings page of
// its permission (or shows one line on what to do); the refresh button reads
// the statuses again and runs /permission, which appends a new card. The card
// itself never changes its record.
class PermissionsView final : public RecordCard<PermissionRequestData>
{
    Q_OBJECT

public:
    PermissionsView(const PermissionRequestData &data, CardActions &actions, PermissionManager &statuses,
                    QWidget *parent = nullptr);

    void setRecord(const PermissionRequestData &data) override;

    const PermissionRequestData &data() const { return m_data; }
    // The row buttons, in order; the refresh button; the instruction line (hidden until a row has one).
    QList<QAbstractButton *> rows() const { return m_rows; }
    QAbstractButton *refreshButton() const;
    QString instructionText() const;
    bool showsInstruction() const;

    void refresh();
    void openSettings(PermissionRequestType type);

private:
    void applyRecord();

    PermissionRequestData m_data;
    CardActions &m_actions;
    QPointer<PermissionManager> m_statuses;
    QWidget *m_list = nullptr;
    QWidget *m_listFrame = nullptr;
    QList<QAbstractButton *> m_rows;
    CardLabel *m_path = nullptr;
    CardButton *m_refresh = nullptr;
    CardLabel *m_instruction = nullptr;
};

} // namespace Pemrox
