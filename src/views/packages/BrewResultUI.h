#pragma once

#include "session/PackageRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

class QVBoxLayout;

namespace Pemrox {

class CardFrame;
class CardHeader;
class CardLabel;
class SymbolView;

// The card of a brewResultUI entry: the operation, its one-line summary
// with a check mark (or the warning triangle when it failed), the caveats
// brew printed, the new, updated and deleted formulae, the upgraded
// packages with their versions, and the space a cleanup freed. Display only.
class BrewResultUI final : public RecordCard<BrewResultData>
{
    Q_OBJECT

public:
    BrewResultUI(const BrewResultData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const BrewResultData &data) override;
    const BrewResultData &data() const { return m_data; }

    // "brew " and the command without any "brew ".
    static QString title(const QString &command);
    // New plus updated formulae; none when both lists are empty.
    static std::optional<qsizetype> headerCount(const BrewResultData &data);

    CardHeader *header() const { return m_header; }
    CardLabel *countLabel() const { return m_count; }
    SymbolView *summarySymbol() const { return m_summarySymbol; }
    CardLabel *messageLabel() const { return m_message; }
    // The shown sections' titles, in order ("Caveats" and "Freed" rows included).
    QStringList shownParts() const;
    // The text of a shown part's list (names joined, or "name old → new" lines).
    QString partText(const QString &title) const;

private:
    void build();

    BrewResultData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    CardHeader *m_header;
    QWidget *m_countBadge;
    CardLabel *m_count;
    SymbolView *m_summarySymbol;
    CardLabel *m_message;
    QWidget *m_parts = nullptr;
    QVBoxLayout *m_bodyColumn;
    QStringList m_shown;
    QMap<QString, QString> m_partTexts;
};

} // namespace Pemrox
