#pragma once

#include <QLabel>

namespace Pemrox {

// A one-line label that shortens its text with "…" where it does not fit
// (in the middle or at the end) instead of growing.
class ElidedLabel final : public QLabel
{
public:
    ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace Pemrox
