/*
 * Checks that a notification reaches the observer of its own name and no observer of another, and
 * that observing ends when the context object is destroyed.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;

TEST(NotificationCenter, DeliversByNameWhileContextLives)
{
    NotificationCenter center;
    auto context = std::make_unique<QObject>();
    QStringList seen;
    center.observe(Notifications::openPath, context.get(),
                   [&](const QVariantMap &info) { seen << info.value(u"path"_qs).toString(); });
    center.post(Notifications::openPath, {{u"path"_qs, u"/tmp"_qs}});
    center.post(Notifications::sendAIPrompt, {{u"prompt"_qs, u"hi"_qs}});
    // From here on the lambda must stay silent, or "/var" would join the list.
    context.reset();
    center.post(Notifications::openPath, {{u"path"_qs, u"/var"_qs}});
    EXPECT_EQ(seen, QStringList{u"/tmp"_qs});
}
