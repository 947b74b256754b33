#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct UserDefaultsTest : ::testing::Test
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + u"/pemrox/settings.json"_qs; }
};

} // namespace

TEST_F(UserDefaultsTest, TypesSurviveARestart)
{
    {
        UserDefaults store(path());
        store.setValue(u"flag"_qs, true);
        store.setValue(u"count"_qs, 42);
        store.setValue(u"ratio"_qs, 0.5);
        store.setValue(u"whole"_qs, 2.0);
        store.setValue(u"name"_qs, u"Dracula"_qs);
        store.setValue(u"words"_qs, QStringList{u"vim"_qs, u"ssh"_qs});
        store.setValue(u"map"_qs, QVariantMap{{u"a"_qs, 1}, {u"b"_qs, u"x"_qs}});
    }
    UserDefaults store(path());
    EXPECT_EQ(store.value(u"flag"_qs).typeId(), QMetaType::Bool);
    EXPECT_TRUE(store.boolValue(u"flag"_qs));
    EXPECT_EQ(store.integerValue(u"count"_qs), 42);
    EXPECT_DOUBLE_EQ(store.doubleValue(u"ratio"_qs), 0.5);
    EXPECT_EQ(store.value(u"whole"_qs).typeId(), QMetaType::Double);
    EXPECT_EQ(store.stringValue(u"name"_qs), u"Dracula"_qs);
    EXPECT_EQ(store.stringList(u"words"_qs), (QStringList{u"vim"_qs, u"ssh"_qs}));
    const auto map = store.map(u"map"_qs);
    EXPECT_EQ(map.value(u"a"_qs).toLongLong(), 1);
    EXPECT_EQ(map.value(u"b"_qs).toString(), u"x"_qs);
}

TEST_F(UserDefaultsTest, TypedReadsFallBackOnOtherTypes)
{
    UserDefaults store(path());
    store.setValue(u"flag"_qs, u"true"_qs);
    EXPECT_FALSE(store.boolValue(u"flag"_qs, false));
    EXPECT_EQ(store.integerValue(u"flag"_qs, 7), 7);
    EXPECT_EQ(store.stringList(u"missing"_qs, {u"d"_qs}), QStringList{u"d"_qs});
    store.setValue(u"mixed"_qs, QVariantList{u"a"_qs, 3});
    EXPECT_EQ(store.stringList(u"mixed"_qs, {u"fallback"_qs}), QStringList{u"fallback"_qs});
}

TEST_F(UserDefaultsTest, RemoveAndSignal)
{
    UserDefaults store(path());
    QSignalSpy spy(&store, &UserDefaults::valueChanged);
    store.setValue(u"k"_qs, 1);
    store.remove(u"k"_qs);
    store.remove(u"k"_qs);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(UserDefaults(path()).contains(u"k"_qs));
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideNotLost)
{
    QDir().mkpath(dir.path() + u"/pemrox"_qs);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    UserDefaults store(path());
    EXPECT_TRUE(store.keys().isEmpty());
    const auto aside = QDir(dir.path() + u"/pemrox"_qs).entryList({u"settings.json.unreadable-*"_qs});
    ASSERT_EQ(aside.size(), 1);
    store.setValue(u"k"_qs, 1);
    EXPECT_EQ(UserDefaults(path()).integerValue(u"k"_qs), 1);
}

TEST_F(UserDefaultsTest, StandardFileFollowsXdgConfigHome)
{
    EXPECT_EQ(UserDefaults::standardFilePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/pemrox/settings.json"_qs);
}
