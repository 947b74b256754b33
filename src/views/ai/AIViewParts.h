#pragma once

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace Pemrox {

// A language badge: the text upper-cased in 9-point bold monospace, accent,
// padded 6 and 2 on the accent at 20 %, radius 4.
class LanguageBadge final : public QWidget
{
public:
    LanguageBadge(ThemeManager &theme, const QString &language, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setLanguage(const QString &language);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_text;
};

// A one-line label in a card colour that ends in "…" where it does not fit.
class ElidedCardLabel final : public QWidget
{
public:
    ElidedCardLabel(ThemeManager &theme, const QString &text, CardColor color, const QFont &font,
                    QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_text;
    CardColor m_color;
};

// Colours a copy button by its state: confirming, then idle.
void tintCopyButton(CopyButton *button, ThemeManager &theme, CardColor confirming, CardColor idle);

} // namespace Pemrox
