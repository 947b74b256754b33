#pragma once

#include "session/GitInteractiveRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QLineEdit>

#include <functional>

namespace Pemrox {

class CardLabel;
class GitTextButton;

// The base field: Return does nothing (neither confirms nor reaches the
// transcript); the rest is a plain line edit with its Linux editing keys.
class GitRebaseBaseField final : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The card of a gitRebaseBaseUI entry: "Select Base Commit" with a field
// prefilled with the suggested base, the optional hint, Cancel and Load
// Commits. Load Commits hands the trimmed field, or "HEAD~1" when it is
// blank, to onConfirm; the card stays usable afterwards.
class GitRebaseBaseCard final : public RecordCard<GitRebaseBasePromptData>
{
    Q_OBJECT

public:
    using Confirm = std::function<void(const QString &base)>;

    GitRebaseBaseCard(const GitRebaseBasePromptData &data, ThemeManager &theme, Confirm onConfirm,
                      std::function<void()> onCancel = {}, QWidget *parent = nullptr);

    void setRecord(const GitRebaseBasePromptData &data) override;
    const GitRebaseBasePromptData &data() const { return m_data; }

    // What Load Commits passes on for a field text.
    static QString confirmedBase(const QString &input);

    QLineEdit *field() const { return m_field; }
    CardLabel *helperLabel() const { return m_helper; }
    GitTextButton *cancelButton() const { return m_cancel; }
    GitTextButton *loadButton() const { return m_load; }

private:
    GitRebaseBasePromptData m_data;
    Confirm m_onConfirm;
    std::function<void()> m_onCancel;
    GitRebaseBaseField *m_field;
    CardLabel *m_helper;
    GitTextButton *m_cancel;
    GitTextButton *m_load;
};

} // namespace Pemrox
