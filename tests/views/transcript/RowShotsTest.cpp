// Renders the command, output, error and terminal rows in two themes; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there as PNG files.
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/PTYOutputRow.h"

#include "CardShots.h"
#include "TranscriptFixture.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

class Backdrop final : public QWidget
{
public:
    explicit Backdrop(ThemeManager &theme)
        : m_theme(theme)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_theme.backgroundColor()); }

private:
    ThemeManager &m_theme;
};

} // namespace

TEST(RowShotsTest, RowsRenderInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        TranscriptTab tab;
        tab.theme.setCurrentTheme(theme);
        QDir(tab.dir.path()).mkdir(u"pemrox"_qs);
        tab.vm->setCurrentPath(tab.dir.path() + u"/pemrox"_qs);

        auto done = HistoryEntry::make(EntryType::command, u"ls -la --color"_qs);
        done.path = QDir::homePath();
        done.exitCode = 0;
        done.completedAt = Date::now();
        auto failed = HistoryEntry::make(EntryType::command, u"make test"_qs);
        failed.exitCode = 2;
        failed.completedAt = Date::now();
        auto ai = HistoryEntry::make(EntryType::command, u"/ai why does the build fail on the test step"_qs);
        ai.agentName = u"GitAgent"_qs;
        const QList<HistoryEntry> entries = {
            done,
            HistoryEntry::make(EntryType::output, u"\x1b[1;34msrc\x1b[0m  \x1b[32mREADME.md\x1b[0m  CMakeLists.txt\n"_qs),
            HistoryEntry::make(EntryType::output, u"\x1b[31mred\x1b[0m \x1b[4munderlined\x1b[0m \x1b[2mdim\x1b[0m \x1b[3mitalic\x1b[0m\n"_qs),
            failed,
            HistoryEntry::make(EntryType::error, u"make: *** [test] Error 2\nsecond line of the error"_qs),
            ai,
            HistoryEntry::make(EntryType::command, u"top"_qs),
            HistoryEntry::make(EntryType::ptyOutput, u"\x1b[7m PID USER  %CPU COMMAND \x1b[0m\n 1   root  0.3  init\n 42  me   12.0  pemrox"_qs),
        };
        Backdrop backdrop(tab.theme);
        auto *layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(0);
        std::vector<HistoryEntryRow *> rows;
        for (const auto &entry : entries) {
            auto *row = new HistoryEntryRow(tab.append(entry), tab.model);
            layout->addWidget(row);
            rows.push_back(row);
        }
        static_cast<PTYOutputRow *>(rows.back()->content())->claimKeyboardFocus();
        layout->addStretch(1);
        backdrop.resize(640, backdrop.sizeHint().height());
        backdrop.show();
        const QImage image = saveCardShot(backdrop, u"rows-%1"_qs.arg(overrideKey(theme)));
        ASSERT_FALSE(image.isNull());
        for (const HistoryEntryRow *row : rows)
            EXPECT_NE(row->content(), nullptr) << entryTypeName(row->entry().type);
    }
}

// The box of a rich entry without a card, in two themes, recoloured in place.
TEST(RowShotsTest, FallbackCardInTwoThemes)
{
    TranscriptTab tab;
    const HistoryEntry &entry = tab.append(EntryType::gitStashUI, u"{\"stashes\": [{\"index\": 0, \"message\": \"WIP\"}]}"_qs);
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        tab.theme.setCurrentTheme(theme);
        Backdrop backdrop(tab.theme);
        auto *layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(0, 8, 0, 8);
        auto *row = new HistoryEntryRow(entry, tab.model);
        layout->addWidget(row);
        backdrop.resize(480, backdrop.sizeHint().height());
        backdrop.show();
        ASSERT_EQ(row->shown(), HistoryEntryRow::Shown::fallback);
        const QImage image = saveCardShot(backdrop, u"fallback-%1"_qs.arg(overrideKey(theme)));
        ASSERT_FALSE(image.isNull());
        const auto *label = row->content()->findChild<QLabel *>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), tab.theme.mutedColor());
    }
}
