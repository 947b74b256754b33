#pragma once

// An offscreen card fixture: a theme manager on a private settings store
// with a theme switch, the clipboard read back, a manual clock for
// animations and a manual timer that the copy feedback of every card made
// meanwhile schedules on. Needs pemrox_views_kit.

#include "CardShots.h"

#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "views/kit/CardButtons.h"
#include "views/kit/SectionReveal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace Pemrox::Test {

// Callbacks scheduled for later, run when the test moves the time on.
class ManualTimer
{
public:
    CopyFeedback::Scheduler scheduler()
    {
        return [this](int ms, QObject *context, std::function<void()> callback) {
            m_pending.push_back({m_now + ms, QPointer<QObject>(context), std::move(callback)});
        };
    }
    // Runs, in time order, every callback due within ms from now.
    void advance(int ms)
    {
        const qint64 until = m_now + ms;
        while (true) {
            auto next = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->due <= until && (next == m_pending.end() || it->due < next->due))
                    next = it;
            if (next == m_pending.end())
                break;
            Item item = std::move(*next);
            m_pending.erase(next);
            m_now = item.due;
            if (item.context)
                item.callback();
        }
        m_now = until;
    }
    qsizetype pendingCount() const { return qsizetype(m_pending.size()); }

private:
    struct Item
    {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    qint64 m_now = 0;
    std::vector<Item> m_pending;
};

// A manual clock (seconds) for every section reveal while it lives.
struct RevealClock
{
    double now = 0;
    RevealClock()
    {
        RevealTransition::setClock([this] { return now; });
    }
    ~RevealClock() { RevealTransition::setClock({}); }
    RevealClock(const RevealClock &) = delete;
    RevealClock &operator=(const RevealClock &) = delete;
};

struct CardFixture
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
    ManualTimer timer;
    double now = 0; // seconds of the injected clock

    CardFixture()
    {
        CopyFeedback::setDefaultScheduler(timer.scheduler());
        QGuiApplication::clipboard()->clear();
    }
    ~CardFixture() { CopyFeedback::setDefaultScheduler({}); }
    CardFixture(const CardFixture &) = delete;
    CardFixture &operator=(const CardFixture &) = delete;

    void switchTheme(TerminalTheme to) { theme.setCurrentTheme(to); }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    std::function<double()> clock()
    {
        return [this] { return now; };
    }
};

} // namespace Pemrox::Test
