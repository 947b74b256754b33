#include "platform/AfterStart.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>
#include <utility>
#include <vector>

namespace Pemrox {

namespace {

std::mutex heldMutex;
bool holding = false;
std::vector<std::function<void()>> held;

} // namespace

void afterStart(std::function<void()> work)
{
    {
        const std::lock_guard lock(heldMutex);
        if (holding) {
            held.push_back(std::move(work));
            return;
        }
    }
    work();
}

void holdStart(int timeoutMs)
{
    {
        const std::lock_guard lock(heldMutex);
        holding = true;
    }
    QTimer::singleShot(timeoutMs, QCoreApplication::instance(), &endStart);
    // A program that ends before its window (a second instance handing over)
    // drops what was held with the application, not after it.
    static bool dropsWithApplication = false;
    if (!std::exchange(dropsWithApplication, true)) {
        qAddPostRoutine([] {
            std::vector<std::function<void()>> dropped;
            const std::lock_guard lock(heldMutex);
            holding = false;
            dropped = std::exchange(held, {});
        });
    }
}

void endStart()
{
    std::vector<std::function<void()>> works;
    {
        const std::lock_guard lock(heldMutex);
        holding = false;
        works = std::exchange(held, {});
    }
    for (const auto &work : works)
        work();
}

} // namespace Pemrox
