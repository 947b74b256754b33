// End to end through the headless driver: lines in, the session's history out.
#include "Tabctl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// The given environment replaces the run's whole environment, so a test that changes one variable
// starts from a copy of the system's.
Pemrox::Test::TabctlResult tabctl(const QStringList &lines, const QStringList &arguments,
                                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    Pemrox::Test::TabctlRun run;
    run.arguments = arguments;
    run.input = Pemrox::Test::tabctlInput(lines);
    run.environment = environment;
    return Pemrox::Test::runTabctl(run);
}

// Gives an empty string for an absent key. The check comes first because operator[] on a const
// object must not be asked for a key it lacks.
std::string text(const nlohmann::json &entry, const char *key)
{
    return entry.contains(key) ? entry[key].get<std::string>() : std::string();
}

// Arguments in /proc/<pid>/cmdline are separated by NULs, so these become spaces before the search
// and "sleep 31.5" can match as typed. A shell that holds the line as one argument matches as
// well. Entries that are no process, or have ended meanwhile, fail to open and are passed over.
bool anySleepLeft(const QString &marker)
{
    for (const auto &name : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        QFile cmdline(u"/proc/"_qs + name + u"/cmdline"_qs);
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(marker.toUtf8()))
            return true;
    }
    return false;
}

} // namespace

TEST(Tabctl, EchoAndChains)
{
    QTemporaryDir dir;
    const auto run = tabctl({u"echo hello"_qs, u"false && echo no"_qs}, {u"--cwd"_qs, dir.path()});
    const auto &e = run.json;
    // Two commands and one output: the second line prints nothing, so it adds only its own entry.
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(text(e[0], "type"), "command");
    EXPECT_EQ(text(e[0], "content"), "echo hello");
    EXPECT_EQ(e[0]["exitCode"], 0);
    EXPECT_EQ(text(e[0], "workingPath"), dir.path().toStdString());
    EXPECT_EQ(text(e[1], "type"), "output");
    EXPECT_EQ(text(e[1], "content"), "hello\n");
    EXPECT_EQ(text(e[2], "content"), "false && echo no");
    EXPECT_EQ(e[2]["exitCode"], 1);
    // The newline matters: the second command's own text ends in "no" without one, so only real
    // output of echo could match.
    for (const auto &entry : e)
        EXPECT_EQ(text(entry, "content").find("no\n"), std::string::npos);
}

TEST(Tabctl, InterruptAfter)
{
    QTemporaryDir dir;
    // Unique to this run: other suites on the machine may run the same test.
    const QString line = u"sleep 31.%1"_qs.arg(QCoreApplication::applicationPid());
    // The process id becomes the fraction of a second: pid 4321 gives sleep 31.4321.
    const auto run = tabctl({line}, {u"--cwd"_qs, dir.path(), u"--interrupt-after"_qs, u"1"_qs});
    const auto &e = run.json;
    ASSERT_EQ(e.size(), 2u);
    // 128 + 2 for SIGINT.
    EXPECT_EQ(e[0]["exitCode"], 130);
    EXPECT_EQ(text(e[1], "content"), "\n🫡 terminated by human\n");
    // The history alone could look right while the child lives on, so the process table is asked
    // too.
    EXPECT_FALSE(anySleepLeft(line));
}

// The folder is no repository, so git fails on these lines, but the entry holds the expanded line
// whatever the result. For gc the remaining words become one quoted message.
TEST(Tabctl, GitShorthandsRecordTheExpandedLine)
{
    QTemporaryDir dir;
    const auto run = tabctl({u"gst"_qs, u"gc fix typo"_qs, u"gp origin main"_qs}, {u"--cwd"_qs, dir.path()});
    std::vector<std::string> commands;
    for (const auto &entry : run.json) {
        if (text(entry, "type") == "command")
            commands.push_back(text(entry, "content"));
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"git status", "git commit -m \"fix typo\"", "git push origin main"}));
}

TEST(Tabctl, NeverReadsOrTouchesTheUserSettings)
{
    // The user's list makes the line interactive: read, it would run in a pseudo-terminal.
    QTemporaryDir config;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(config.path()).mkpath(u"pemrox"_qs));
    const QString path = config.filePath(u"pemrox/settings.json"_qs);
    const QByteArray settings = R"({"interactiveCommands": ["echo hello"]})";
    {
        // The inner block closes the file, so its content is flushed before the modification time
        // is taken below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    const QDateTime modified = QFileInfo(path).lastModified();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child to the prepared settings, which it would find there if it looked.
    environment.insert(u"XDG_CONFIG_HOME"_qs, config.path());

    const auto run = tabctl({u"echo hello"_qs}, {u"--cwd"_qs, dir.path()}, environment);
    const auto &e = run.json;
    ASSERT_EQ(e.size(), 2u);
    // A run in a pseudo-terminal would leave a screen entry of another type, so plain output shows
    // that the list was not applied.
    EXPECT_EQ(text(e[1], "type"), "output");
    EXPECT_EQ(text(e[1], "content"), "hello\n");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), settings);
    // Equal content is not enough: rewriting the same bytes would still move the time.
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
    QStringList files;
    // Hidden files count as well, so a leftover lock or temporary file next to the settings would
    // show up.
    for (QDirIterator it(config.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    EXPECT_EQ(files, QStringList{path});
}

// Output kept compact (Latin-1) and output that turns to UTF-16 part way
// through read back as the bytes the program printed.
TEST(Tabctl, OutputTextIsWrittenAsPrintedWhateverItsCharacters)
{
    // The octal escapes are UTF-8 bytes: 303 251 is c3 a9, the letter é, which fits Latin-1, while
    // 342 230 203 is U+2603 and does not. The pause in the second line lets the first part arrive
    // as Latin-1 before the snowman does.
    QTemporaryDir dir;
    const auto run = tabctl({u"printf 'plain\\ncaf\\303\\251 \\302\\261\\n'"_qs,
                             u"printf 'caf\\303\\251\\n'; sleep 0.3; printf 'snow \\342\\230\\203\\n'"_qs,
                             u"printf '\\360\\237\\230\\200 first\\n'"_qs},
                            {u"--cwd"_qs, dir.path()});
    // One string per command. A run may be stored in several output entries, so the pieces are
    // joined before comparing.
    std::vector<std::string> outputs;
    for (const auto &entry : run.json) {
        if (text(entry, "type") == "command")
            outputs.emplace_back();
        else if (text(entry, "type") == "output" && !outputs.empty())
            outputs.back() += text(entry, "content");
    }
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0], "plain\ncaf\xc3\xa9 \xc2\xb1\n");
    EXPECT_EQ(outputs[1], "caf\xc3\xa9\nsnow \xe2\x98\x83\n");
    // A character outside the 16-bit range needs two UTF-16 units and must come back as its four
    // bytes.
    EXPECT_EQ(outputs[2], "\xf0\x9f\x98\x80 first\n");
}
