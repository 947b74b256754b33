#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace Pemrox {

class SymbolView;
class ThemeManager;

// One labelled, locked value row of the profile page: the caption, then a
// box with an optional symbol, the value (plain text, not editable, not
// selectable, wrapped rather than cut) and a lock.
class ReadOnlyField final : public QWidget
{
    Q_OBJECT

public:
    ReadOnlyField(const QString &label, const QString &value, std::optional<QString> icon, ThemeManager &themeManager,
                  QWidget *parent = nullptr);

    QString label() const;
    QString value() const;
    void setValue(const QString &value);

private:
    void applyTheme();

    QPointer<ThemeManager> m_themeManager;
    QLabel *m_label;
    QLabel *m_value;
    SymbolView *m_icon = nullptr;
    SymbolView *m_lock;
};

} // namespace Pemrox
