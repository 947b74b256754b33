/*
 * Shows a git transfer as a framed card with its command, remote and branch, and either a progress
 * bar or an error text. setRecord() stores the record and apply() passes it on to the parts, using
 * one symbol and colour role from look() so that frame, header, percentage and bar agree. The bar
 * remembers its drawn fraction, its target and whether a first value has come, and from these
 * decides whether to jump or to ease. shownCardTexts() stands apart and gathers the visible texts
 * below a widget.
 */
#include "views/git/GitTransferCard.h"

#include "views/kit/CardFrame.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Pemrox {

// --- bar

TransferProgressBar::TransferProgressBar(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_animation(new QVariantAnimation(this))
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // m_fraction is what paintEvent() draws, and m_target is where the bar is heading. The
    // animation joins them by writing each step into m_fraction.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fraction = value.toReal();
        update();
    });
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void TransferProgressBar::setProgress(qint64 percent)
{
    const qreal target = qreal(percent) / 100;
    // Comparing reals exactly works here because the same percent always divides to the same
    // value. Returning keeps a repeated update from restarting an animation halfway.
    if (m_started && target == m_target)
        return;
    m_target = target;
    // A new target while the bar moves goes on from where it is at speed
    // (an ease from rest at every update would leave it behind its text).
    const bool moving = m_animation->state() == QAbstractAnimation::Running;
    // The state had to be read before this call, which ends the running state. OutCubic starts
    // fast and slows down, which suits a bar already in motion, while InOutQuad starts and ends at
    // rest.
    m_animation->stop();
    m_animation->setEasingCurve(moving ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    // The first value is shown at once: a card made at 70 percent opens at 70 instead of growing
    // from 0.
    if (!m_started) {
        m_started = true;
        m_fraction = target;
        update();
        return;
    }
    // Starting from the drawn fraction avoids a jump. If 60 arrives while the bar is at 0.47 on
    // its way to 0.5, it runs from 0.47 to 0.6.
    m_animation->setStartValue(m_fraction);
    m_animation->setEndValue(target);
    m_animation->start();
}

void TransferProgressBar::setRole(ThemeColorRole role)
{
    m_role = role;
    update();
}

void TransferProgressBar::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    painter.fillPath(continuousRoundedRect(track, 3), CardColor::role(ThemeColorRole::muted, 0.2).resolve(*m_theme));
    // A negative fraction counts as 0 and leaves the bare track. At 0.45 a track 200 wide gets a
    // fill of 90.
    const qreal fill = track.width() * std::max<qreal>(m_fraction, 0);
    if (fill > 0)
        painter.fillPath(continuousRoundedRect(QRectF(track.left(), track.top(), fill, track.height()), 3),
                         m_theme->color(m_role));
}

// --- body

TransferProgressView::TransferProgressView(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_progress(new QWidget(this))
    , m_phase(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::text), cardFont(12)))
    , m_percent(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::accent), monoCardFont(12, QFont::Bold)))
    , m_bar(new TransferProgressBar(theme))
    , m_error(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::error), cardFont(12)))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *stack = new QVBoxLayout(m_progress);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // The labels and the bar are made without a parent and get one from the layouts. Those in this
    // row get theirs when the row is added to the stack, which already belongs to m_progress.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_phase);
    row->addStretch(1);
    row->addWidget(m_percent);
    stack->addLayout(row);
    stack->addWidget(m_bar);
    column->addWidget(m_progress);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
}

void TransferProgressView::setState(const QString &phase, qint64 progress, const std::optional<QString> &error,
                                    ThemeColorRole role)
{
    // Both visibilities come from the same optional, so exactly one of the two is shown, and even
    // an empty error text hides the progress. The hidden parts are still updated below, so they
    // are current when a later record has no error.
    m_error->setVisible(error.has_value());
    m_progress->setVisible(!error);
    m_error->setText(error.value_or(QString()));
    m_phase->setText(phase);
    m_percent->setText(QString::number(progress) + u'%');
    m_percent->setColor(CardColor::role(role));
    m_bar->setRole(role);
    m_bar->setProgress(progress);
}

// --- shared parts

TransferLook transferLook(bool hasError, bool isComplete, const QString &runningSymbol)
{
    // An error wins over completion, so a record with both set shows the warning triangle.
    if (hasError)
        return {u"exclamationmark.triangle.fill"_qs, ThemeColorRole::error};
    if (isComplete)
        return {u"checkmark.circle.fill"_qs, ThemeColorRole::success};
    return {runningSymbol, ThemeColorRole::accent};
}

CardFrameStyle transferFrameStyle(ThemeColorRole role)
{
    CardFrameStyle style = CardFrameStyle::tinted(role);
    // Replaces the fill from tinted() with a faint text colour that is the same for every role.
    style.fill = CardColor::role(ThemeColorRole::text, 0.04);
    return style;
}

RemoteBranchView::RemoteBranchView(ThemeManager &theme, const QString &separator, QWidget *parent)
    : QWidget(parent)
    , m_remote(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::accent), monoCardFont(11)))
    , m_branch(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::accent), monoCardFont(11, QFont::Medium)))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_remote, 0, Qt::AlignVCenter);
    row->addWidget(new CardLabel(theme, separator, CardColor::role(ThemeColorRole::muted)), 0, Qt::AlignVCenter);
    row->addWidget(m_branch, 0, Qt::AlignVCenter);
}

void RemoteBranchView::setNames(const QString &remote, const QString &branch)
{
    m_remote->setText(remote);
    // A hidden label takes neither room nor spacing in the row, where an empty one would leave a
    // gap.
    m_remote->setVisible(!remote.isEmpty());
    m_branch->setText(branch);
    m_branch->setVisible(!branch.isEmpty());
}

TransferBadge::TransferBadge(ThemeManager &theme, const QString &text, const QFont &font, CardColor foreground,
                             CardColor background, QMargins padding, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_text(text)
    , m_foreground(foreground)
    , m_background(background)
    , m_padding(padding)
    , m_radius(radius)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// The size policy is fixed, so the layout gives the badge this size and paintEvent() can take the
// padding off again. Text of 30 by 14 with a padding of 6 at the sides and 2 above and below makes
// 42 by 18.
QSize TransferBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text), metrics.height()).grownBy(m_padding);
}

void TransferBadge::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect(), m_radius), m_background.resolve(*m_theme));
    painter.setPen(m_foreground.resolve(*m_theme));
    painter.drawText(rect().marginsRemoved(m_padding), Qt::AlignCenter, m_text);
}

QStringList shownCardTexts(const QWidget &root)
{
    QStringList texts;
    for (const QWidget *child : root.findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the child would show if root did. This works before root is
        // on screen, and it leaves out texts inside a hidden parent.
        if (!child->isVisibleTo(&root))
            continue;
        // Empty labels are skipped, while badges and buttons add their text even when it is empty.
        // The order is that of the object tree, which need not be the order on screen.
        if (const auto *label = qobject_cast<const QLabel *>(child); label && !label->text().isEmpty())
            texts << label->text();
        else if (const auto *badge = qobject_cast<const TransferBadge *>(child))
            texts << badge->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            texts << button->text();
    }
    return texts;
}

// --- card

GitTransferCard::GitTransferCard(const GitTransferProgressData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme, transferFrameStyle(ThemeColorRole::accent)))
    , m_header(new CardHeader(theme, {}, {}))
    , m_names(new RemoteBranchView(theme, u"/"_qs))
    , m_progress(new TransferProgressView(theme))
{
    m_header->addTrailing(m_names);
    m_frame->setHeader(m_header);
    m_frame->body()->setContentsMargins(12, 12, 12, 12);
    m_frame->body()->addWidget(m_progress);
    // The header was made with an empty symbol and title, so this fills them in once all the parts
    // exist.
    apply();
}

void GitTransferCard::setRecord(const GitTransferProgressData &data)
{
    // An equal record simply runs the setters again. setProgress() ignores an unchanged percent,
    // so the bar keeps its motion.
    m_data = data;
    apply();
}

TransferLook GitTransferCard::look() const
{
    // Looks for the word anywhere in the command, in any case: "git push" gets the up arrow, "git
    // fetch" the down arrow. The arrow shows just while the transfer runs, as transferLook() puts
    // error and completion first.
    const bool push = m_data.command.contains(u"push", Qt::CaseInsensitive);
    return transferLook(m_data.error.has_value(), m_data.isComplete,
                        push ? u"arrow.up.circle.fill"_qs : u"arrow.down.circle.fill"_qs);
}

void GitTransferCard::apply()
{
    // The call needs this-> because the new variable already hides the method of the same name.
    const TransferLook look = this->look();
    m_frame->setStyle(transferFrameStyle(look.role));
    m_header->setSymbol(look.symbol);
    m_header->setSymbolColor(CardColor::role(look.role));
    m_header->setTitle(m_data.command);
    m_names->setNames(m_data.remote, m_data.branch);
    m_progress->setState(m_data.phase, m_data.progress, m_data.error, look.role);
}

} // namespace Pemrox
