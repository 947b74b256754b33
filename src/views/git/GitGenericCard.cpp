#include "views/git/GitGenericCard.h"

#include "views/ai/AIViewParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

ThemeColorRole outcomeRole(bool success)
{
    return success ? ThemeColorRole::success : ThemeColorRole::error;
}

// A file's status badge: the word in 9-point bold white on its colour at 60 %.
class StatusBadge final : public QWidget
{
public:
    StatusBadge(ThemeManager &theme, GitFileStatus status, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
        , m_status(status)
    {
        setFixedSize(pill(nullptr).size().toSize() + QSize(1, 0));
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter painter(this);
        pill(&painter);
    }

private:
    QRectF pill(QPainter *painter) const
    {
        const QColor fill = m_theme ? CardColor::role(GitGenericCard::statusRole(m_status), 0.6).resolve(*m_theme)
                                    : QColor();
        return paintPill(painter, {0, 0}, GitGenericCard::statusWord(m_status), cardFont(9, QFont::Bold), Qt::white,
                         fill, QMarginsF(6, 2, 6, 2), 4);
    }

    QPointer<ThemeManager> m_theme;
    GitFileStatus m_status;
};

} // namespace

QString GitGenericCard::verbSymbol(const QString &commandType)
{
    static const QHash<QString, QString> symbols{
        {u"add"_qs, u"plus.square.fill"_qs},
        {u"reset"_qs, u"arrow.uturn.backward.circle.fill"_qs},
        {u"checkout"_qs, u"arrow.triangle.branch"_qs},
        {u"switch"_qs, u"arrow.triangle.branch"_qs},
        {u"merge"_qs, u"arrow.triangle.merge"_qs},
        {u"stash"_qs, u"archivebox.fill"_qs},
        {u"clean"_qs, u"trash.circle.fill"_qs},
        {u"revert"_qs, u"clock.arrow.circlepath"_qs},
    };
    return symbols.value(commandType, u"terminal.fill"_qs);
}

QString GitGenericCard::statusWord(GitFileStatus status)
{
    switch (status) {
    case GitFileStatus::added: return u"Added"_qs;
    case GitFileStatus::modified: return u"Modified"_qs;
    case GitFileStatus::deleted: return u"Deleted"_qs;
    case GitFileStatus::renamed: return u"Renamed"_qs;
    case GitFileStatus::copied: return u"Copied"_qs;
    case GitFileStatus::untracked: return u"Untracked"_qs;
    case GitFileStatus::ignored: return u"Ignored"_qs;
    case GitFileStatus::conflicted: return u"Conflicted"_qs;
    }
    return {};
}

ThemeColorRole GitGenericCard::statusRole(GitFileStatus status)
{
    switch (status) {
    case GitFileStatus::added: return ThemeColorRole::success;
    case GitFileStatus::modified: return ThemeColorRole::warning;
    case GitFileStatus::deleted: return ThemeColorRole::error;
    case GitFileStatus::renamed: return ThemeColorRole::info;
    default: return ThemeColorRole::muted;
    }
}

GitGenericCard::GitGenericCard(const GitGenericCommandData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void GitGenericCard::setRecord(const GitGenericCommandData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    delete m_content;
    build();
}

void GitGenericCard::build()
{
    const ThemeColorRole status = outcomeRole(m_data.success);
    CardFrameStyle style;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outline = CardColor::role(status, 0.3);
    style.headerBand = CardColor::role(ThemeColorRole::accent, 0.05);
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    CardFrame *frame = CardFrame::fill(m_content, m_theme, style);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    m_icon = new GitSymbol(m_theme, verbSymbol(m_data.commandType), 14, CardColor::role(status), header);
    m_icon->setBox({20, 20});
    m_icon->setBackground(CardColor::role(status, 0.1), -1);
    row->addWidget(m_icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new CardLabel(m_theme, m_data.title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold));
    titles->addWidget(m_title);
    m_detail = nullptr;
    if (m_data.secondaryInfo) {
        m_detail = new CardLabel(m_theme, *m_data.secondaryInfo, CardColor::role(ThemeColorRole::accent),
                                 monoCardFont(11));
        titles->addWidget(m_detail);
    }
    row->addLayout(titles);
    row->addStretch();
    const bool hasFiles = m_data.files && !m_data.files->isEmpty();
    m_count = nullptr;
    m_chevron = nullptr;
    if (hasFiles) {
        m_count = new CardLabel(m_theme, u"%1 files"_qs.arg(m_data.files->size()),
                                CardColor::role(ThemeColorRole::muted), cardFont(11));
        row->addWidget(m_count);
        m_chevron = new GitSymbolButton(m_theme, u"chevron.up"_qs, 12, CardColor::role(ThemeColorRole::muted), header);
        m_chevron->setBox({16, 16});
        connect(m_chevron, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
        row->addWidget(m_chevron);
    }
    frame->setHeader(header);

    m_messageBox = nullptr;
    m_message = nullptr;
    if (m_data.message && !m_data.message->isEmpty()) {
        m_messageBox = new QWidget;
        auto *box = new QVBoxLayout(m_messageBox);
        box->setContentsMargins(12, m_data.files ? 4 : 0, 12, 8);
        m_message = new CardLabel(m_theme, *m_data.message, CardColor::role(ThemeColorRole::muted), cardFont(12));
        m_message->setWordWrap(true);
        box->addWidget(m_message);
        frame->body()->addWidget(m_messageBox);
    }

    m_divider = nullptr;
    m_files = nullptr;
    if (hasFiles) {
        m_divider = new PaintedBox([this](QPainter &painter, const QRectF &rect) {
            painter.fillRect(rect, CardColor::role(ThemeColorRole::muted, 0.1).resolve(m_theme));
        });
        m_divider->setFixedHeight(1);
        frame->body()->addWidget(m_divider);
        m_files = new QWidget;
        auto *list = new QVBoxLayout(m_files);
        list->setContentsMargins(0, 8, 0, 8);
        list->setSpacing(4);
        for (const GitFileChange &file : *m_data.files) {
            auto *fileRow = new QWidget(m_files);
            auto *cells = new QHBoxLayout(fileRow);
            cells->setContentsMargins(12, 4, 12, 4);
            cells->setSpacing(8);
            cells->addWidget(new ElidedCardLabel(m_theme, file.path, CardColor::role(ThemeColorRole::text),
                                                 monoCardFont(12), fileRow),
                             1);
            cells->addWidget(new StatusBadge(m_theme, file.status, fileRow));
            list->addWidget(fileRow);
        }
        frame->body()->addWidget(m_files);
    }
    applyExpanded();
}

void GitGenericCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    applyExpanded();
}

void GitGenericCard::applyExpanded()
{
    if (m_chevron)
        m_chevron->setSymbol(m_expanded ? u"chevron.up"_qs : u"chevron.down"_qs);
    if (m_divider)
        m_divider->setVisible(m_expanded);
    if (m_files)
        m_files->setVisible(m_expanded);
    updateGeometry();
}

int GitGenericCard::messageTopPadding() const
{
    return m_messageBox ? m_messageBox->layout()->contentsMargins().top() : 0;
}

} // namespace Pemrox
