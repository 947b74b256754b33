/*
 * Asks for consent before developer tools are installed and reports the choice through a callback
 * instead of blocking. ask() creates the dialog, connects the answer and then opens it; both
 * buttons end in QDialog's accept or reject, so every way of closing arrives at the same finished
 * signal.
 */
#include "views/packages/ToolInstallDialog.h"

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

using namespace Qt::StringLiterals;

ToolInstallDialog::ToolInstallDialog(ThemeManager &theme, const QList<DevTool> &missing, QWidget *parent)
    : QDialog(parent)
    , m_theme(&theme)
{
    setObjectName(u"toolInstallDialog"_s);
    setWindowTitle(title);
    setModal(true);
    // With the width fixed, the wrapped text can only grow downwards.
    setFixedWidth(440);
    // The background is painted by hand, so a new appearance needs a repaint.
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *symbol = new SymbolView(u"wrench.and.screwdriver"_s, 22);
    symbol->setColor(theme.color(ThemeColorRole::accent));
    // The symbol is given a plain colour, not a theme role, so it has to be coloured again at each
    // change.
    connect(&theme, &ThemeManager::appearanceChanged, symbol,
            [symbol, guard = m_theme] {
                if (guard)
                    symbol->setColor(guard->color(ThemeColorRole::accent));
            });
    top->addWidget(symbol, 0, Qt::AlignTop);
    top->addWidget(new CardLabel(theme, title, CardColor::role(ThemeColorRole::text), cardFont(15, QFont::DemiBold)), 1);
    column->addLayout(top);

    m_text = new CardLabel(theme, DependencyManager::installConfirmationText(missing),
                           CardColor::role(ThemeColorRole::text), cardFont(12));
    m_text->setWordWrap(true);
    // Keeps the message literal: a label left to detect the format could take text with angle
    // brackets for markup.
    m_text->setTextFormat(Qt::PlainText);
    column->addWidget(m_text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new CardButton(theme, {}, u"Cancel"_s);
    m_cancel->setFont(cardFont(12));
    m_cancel->setPadding({14, 6, 14, 6});
    m_cancel->setBackground(CardColor::role(ThemeColorRole::muted, 0.15));
    m_install = new CardButton(theme, {}, u"Install"_s);
    m_install->setFont(cardFont(12, QFont::DemiBold));
    m_install->setPadding({14, 6, 14, 6});
    m_install->setForeground(CardColor::fixed(Qt::white));
    m_install->setBackground(CardColor::role(ThemeColorRole::accent));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_install);
    column->addLayout(buttons);
    connect(m_install, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

ToolInstallDialog *ToolInstallDialog::ask(ThemeManager &theme, QWidget *parent, const QList<DevTool> &missing,
                                          std::function<void(bool)> answer)
{
    auto *dialog = new ToolInstallDialog(theme, missing, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Connected before open(), so no result can be missed. The answer is called without a test, so
    // it must not be empty; any result but Accepted gives false.
    connect(dialog, &QDialog::finished, dialog,
            [answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    // open() returns at once; the caller goes on while the dialog is shown.
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void ToolInstallDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a theme manager only the default background remains.
    if (m_theme)
        painter.fillRect(rect(), m_theme->color(ThemeColorRole::background));
}

} // namespace Pemrox
