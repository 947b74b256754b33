/*
 * Checks how ShellEnvironmentCache turns a login shell's output into variables, aliases and
 * function names, and what it makes of them. The parsing tests call its static functions on
 * literal listings. The cache tests create it with Start::Idle, so loading waits for
 * loadShellEnvironment, or values are put in directly through applyCapture. The loading tests set
 * HOME and SHELL before the cache is created, start the load and wait for isLoaded. They go from a
 * scripted shell through one that is missing and one that hangs to a real zsh.
 */
#include "ExecTestSupport.h"

#include "shell/ShellEnvironmentCache.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::DiagnosticCapture;
using Pemrox::Test::ScopedEnv;
using Pemrox::Test::ScopedHome;
using Pemrox::Test::waitUntil;

namespace {

using StringMap = QMap<QString, QString>;

// A login shell that answers the three listings the way a real one does,
// profile chatter included, and logs how it was called.
const QByteArray fakeShell = R"(#!/bin/sh
echo "$1 $2 $3 HOME=$HOME" >> "$HOME/invocations"
printf 'Loading...NOISE=x\nPATH=/profile/chatter\n'
mark() { printf "%s$1" "$PEMROX_CAPTURE_MARK"; }
case "$4" in
  *"env -0"*)
    mark '\0'
    printf 'PATH=/fake/bin\0MULTI=line one\nline=two\0QUOTED=a"b$c`d`\0'
    mark '\0'
    printf 'Bye from zlogout\n' ;;
  *typeset*)
    mark '\n'; printf 'greet\n_private\n'; mark '\n' ;;
  *alias*)
    mark '\n'; printf '%s\n' "ll='ls -l'" "q='echo '\''hi'\'" "g=git"; mark '\n'; echo 'x=from logout' ;;
esac
)";

// The -f option keeps zsh from reading the user's startup files, so only the script defines
// anything. Error output is appended to the normal output, so a complaint from zsh also breaks an
// exact comparison.
QString runZsh(const QString &script)
{
    QProcess zsh;
    zsh.start(u"/bin/zsh"_qs, {u"-f"_qs, u"-c"_qs, script});
    zsh.waitForFinished(10000);
    return QString::fromUtf8(zsh.readAllStandardOutput() + zsh.readAllStandardError());
}

} // namespace

TEST(ShellEnvironmentParsing, EnvironmentLines)
{
    // The split is at the first equals sign, so D keeps e=f. A name with a blank, a missing name
    // and a line without an equals sign are dropped, an empty value stays, and the later A
    // replaces the earlier one.
    EXPECT_EQ(ShellEnvironmentCache::parseEnvironment(u"A=1\nB C=2\n=x\nD=e=f\nEMPTY=\nno equals sign\nA=3"_qs),
              (StringMap{{u"A"_qs, u"3"_qs}, {u"D"_qs, u"e=f"_qs}, {u"EMPTY"_qs, QString()}}));
}

TEST(ShellEnvironmentParsing, NulSeparatedEnvironmentKeepsMultiLineValuesAndSkipsChatter)
{
    // Once the text holds NULs, they end the entries and line feeds belong to the values, so two=2
    // stays part of MULTI. Of the first entry only the last line, PATH=/bin, counts, and the text
    // after the final NUL is ignored.
    const QString text = u"Welcome\nPATH=/bin\0MULTI=one\ntwo=2\0X=1\0trailing=chatter\n"_qs;
    EXPECT_EQ(ShellEnvironmentCache::parseEnvironment(QString(text.data(), text.size())),
              (StringMap{{u"PATH"_qs, u"/bin"_qs}, {u"MULTI"_qs, u"one\ntwo=2"_qs}, {u"X"_qs, u"1"_qs}}));
}

TEST(ShellEnvironmentParsing, AliasListingsOfBothShells)
{
    const QString listing = u"ll='ls -l'\n"
                            u"  alias la='ls -a'  \n"
                            u"g=git\n"
                            u"q='echo '\\''hi'\\'\n"               // zsh's form of echo 'hi'
                            u"alias b='echo '\\''hi'\\'''\n"        // bash's form of the same
                            u"d=\"a \\\"b\\\"\"\n"
                            u"open='one end\n"
                            u"lone='\n"
                            u"-='cd -'\n"
                            u"=nameless\n"
                            u"no assignment\n"_qs;
    // A quoted value may consist of several pieces: in q the quote closes, an escaped quote
    // follows, and a new piece opens. A quote that never closes is kept as plain text, as in open,
    // while a lone quote gives an empty value. A dash is a valid name; a missing name is not.
    EXPECT_EQ(ShellEnvironmentCache::parseAliases(listing),
              (StringMap{{u"ll"_qs, u"ls -l"_qs},
                         {u"la"_qs, u"ls -a"_qs},
                         {u"g"_qs, u"git"_qs},
                         {u"q"_qs, u"echo 'hi'"_qs},
                         {u"b"_qs, u"echo 'hi'"_qs},
                         {u"d"_qs, u"a \"b\""_qs},
                         {u"open"_qs, u"'one end"_qs},
                         {u"lone"_qs, QString()},
                         {u"-"_qs, u"cd -"_qs}}));
}

TEST(ShellEnvironmentParsing, OnlyTheListingBetweenTheMarksIsRead)
{
    // The length is needed: built from the literal alone, the array would end at the NUL and be
    // empty.
    const QByteArray nul("\0", 1);
    // The separator after the first mark is skipped and the listing ends where the second mark
    // begins, so its own last separator stays: HOME=/h plus one NUL. Text before and after the
    // marks is dropped.
    EXPECT_EQ(ShellEnvironmentCache::capturedListing("Loading...MARK" + nul + "HOME=/h" + nul + "MARK" + nul + "bye", "MARK"),
              "HOME=/h" + nul);
    // The empty line before the closing mark belongs to the listing and is kept.
    EXPECT_EQ(ShellEnvironmentCache::capturedListing("NOISE=x\nMARK\na=b\n\nMARK\n", "MARK"), "a=b\n\n");
    // Output without marks comes back whole instead of being thrown away.
    EXPECT_EQ(ShellEnvironmentCache::capturedListing("no marks", "MARK"), "no marks");
}

TEST(ShellEnvironmentParsing, ZshAnsiQuotedAliases)
{
    EXPECT_EQ(ShellEnvironmentCache::parseAliases(u"t=$'a\\tb'\nnl=$'one\\ntwo'\nq=$'it\\'s'\nx=$'\\x41\\101\\u00e9'\n"_qs),
              (StringMap{{u"t"_qs, u"a\tb"_qs}, {u"nl"_qs, u"one\ntwo"_qs}, {u"q"_qs, u"it's"_qs}, {u"x"_qs, u"AAé"_qs}}));
}

TEST(ShellEnvironmentParsing, FunctionNames)
{
    // Blanks around a name are trimmed. Names starting with an underscore, empty lines and lines
    // with a blank inside, such as the declare line, are left out.
    EXPECT_EQ(ShellEnvironmentCache::parseFunctions(u"greet\n_private\n  spaced  \n\ndeclare -f bashy\n"_qs),
              (QSet<QString>{u"greet"_qs, u"spaced"_qs}));
}

TEST(ShellEnvironmentCacheTest, ExpandAliasTouchesOnlyTheFirstWord)
{
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    // The alias g starts with its own name, so expanding the result again would never end. One
    // pass gives g status.
    cache.applyCapture({}, {{u"ll"_qs, u"ls -l"_qs}, {u"g"_qs, u"g status"_qs}}, {});
    // The first word must match whole and in the same case. On a match the blanks before it and at
    // the end of the line go, but those between the words stay. A line without a match comes back
    // untouched, even if it is all blanks.
    const QList<std::pair<QString, QString>> cases = {
        {u"ll"_qs, u"ls -l"_qs},
        {u"ll -a"_qs, u"ls -l -a"_qs},
        {u"  ll -a"_qs, u"ls -l -a"_qs},
        {u"ll  -a"_qs, u"ls -l  -a"_qs},
        {u"ll "_qs, u"ls -l"_qs},
        {u"g"_qs, u"g status"_qs},
        {u"echo ll"_qs, u"echo ll"_qs},
        {u"lll"_qs, u"lll"_qs},
        {u"LL"_qs, u"LL"_qs},
        {u"   "_qs, u"   "_qs},
    };
    for (const auto &[line, expanded] : cases)
        EXPECT_EQ(cache.expandAlias(line), expanded) << qPrintable(line);
}

TEST(ShellEnvironmentCacheTest, ScriptExportsTheListedVariablesInOrder)
{
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    cache.buildEnvironmentScript();
    EXPECT_EQ(cache.envScript(), u"# Cached environment from ShellEnvironmentCache\n"_qs);
    // applyCapture rebuilds the script itself. PATH comes before HOME although the map sorts them
    // the other way, so the order is the script's own list, and OTHER, which is not on that list,
    // is not exported.
    cache.applyCapture({{u"HOME"_qs, u"/h"_qs}, {u"OTHER"_qs, u"x"_qs}, {u"PATH"_qs, u"/p"_qs}}, {}, {});
    EXPECT_EQ(cache.envScript(),
              u"# Cached environment from ShellEnvironmentCache\nexport PATH='/p'\nexport HOME='/h'\n"_qs);
}

TEST(ShellEnvironmentCacheTest, ScriptKeepsEveryValueExactWhenZshRunsIt)
{
    ScopedHome home;
    // Each command substitution here would create a file named pwned if the export line let the
    // shell evaluate it. The quotes, the backslash and the line feed test the quoting itself.
    const QString value = u"a\"b $(touch pwned) `touch pwned` 'q' \\\nsecond line"_qs;
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    // Alias bodies are code and must still run when the alias is used, so $((1+1)) becomes 2 and
    // `echo ok` becomes ok. Only the part in single quotes has to stay literal.
    cache.applyCapture({{u"GOPATH"_qs, value}},
                       {{u"q"_qs, u"echo 'hi' \"$((1+1))\""_qs}, {u"-"_qs, u"echo dash"_qs},
                        {u"x"_qs, u"echo '$(touch pwned)' \"`echo ok`\""_qs}},
                       {});
    // Changing into the temporary home first means that a pwned file would land where the last
    // check looks for it.
    const QString output = runZsh(u"cd "_qs + ShellEnvironmentCache::shellQuote(home.path()) + u'\n'
                                  + cache.envScript() + u"printf '%s|' \"$GOPATH\"\neval q\neval -- -\neval x\n"_qs);
    // zsh expands aliases of a -c script only in what it parses later, hence eval.
    EXPECT_EQ(output, value + u"|hi 2\ndash\n$(touch pwned) ok\n"_qs);
    EXPECT_FALSE(QFile::exists(home.filePath(u"pwned"_qs)));
}

TEST(ShellEnvironmentCacheTest, DefaultEnvironmentFallbacks)
{
    ScopedEnv noPath("PATH", std::nullopt);
    ScopedEnv noUser("USER", std::nullopt);
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    const auto environment = cache.defaultEnvironment();
    EXPECT_EQ(environment.value(u"PATH"_qs), u"/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin"_qs);
    EXPECT_EQ(environment.value(u"USER"_qs), u"user"_qs);
    EXPECT_EQ(environment.value(u"SHELL"_qs), u"/bin/zsh"_qs);
    EXPECT_EQ(environment.value(u"HOME"_qs), QDir::homePath());
    // QMap returns its keys sorted, so this is alphabetical and complete: ten names, the number
    // the fallback message reports further down.
    EXPECT_EQ(environment.keys(),
              (QStringList{u"CLICOLOR"_qs, u"CLICOLOR_FORCE"_qs, u"COLORTERM"_qs, u"FORCE_COLOR"_qs, u"HOME"_qs,
                           u"LANG"_qs, u"PATH"_qs, u"SHELL"_qs, u"TERM"_qs, u"USER"_qs}));
}

TEST(ShellEnvironmentCacheTest, LoadsOnceFromTheLoginShell)
{
    ScopedHome home;
    // The script picks its listing from the command text in its fourth argument. It prints a false
    // PATH before the first mark and a false alias x after the last one, so reading outside the
    // marks would show up in the maps below.
    home.write(u"fake-shell"_qs, fakeShell, true);
    ScopedEnv shell("SHELL", home.filePath(u"fake-shell"_qs).toUtf8());

    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    cache.loadShellEnvironment();
    // The flag must be set by the time the first call returns, because the second call goes by it.
    EXPECT_TRUE(cache.isLoading());
    cache.loadShellEnvironment(); // already loading: returns at once
    ASSERT_TRUE(waitUntil([&] { return cache.isLoaded(); }));
    EXPECT_FALSE(cache.isLoading());

    EXPECT_EQ(cache.userShell(), home.filePath(u"fake-shell"_qs));
    EXPECT_EQ(cache.environment(),
              (StringMap{{u"PATH"_qs, u"/fake/bin"_qs},
                         {u"MULTI"_qs, u"line one\nline=two"_qs},
                         {u"QUOTED"_qs, u"a\"b$c`d`"_qs}}));
    EXPECT_EQ(cache.aliases(),
              (StringMap{{u"ll"_qs, u"ls -l"_qs}, {u"q"_qs, u"echo 'hi'"_qs}, {u"g"_qs, u"git"_qs}}));
    EXPECT_EQ(cache.functions(), QSet<QString>{u"greet"_qs});
    EXPECT_TRUE(cache.envScript().contains(u"export PATH='/fake/bin'\n"_qs));

    QFile log(home.filePath(u"invocations"_qs));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One shell each for the environment, the aliases and the functions. Had the second load call
    // started its own shells, there would be six.
    EXPECT_EQ(calls.size(), 3);
    // The options ask for an interactive login shell, so that it reads the user's profile files,
    // and HOME must reach it unchanged.
    for (const QString &call : calls)
        EXPECT_EQ(call, u"-i -l -c HOME="_qs + home.path());
}

TEST(ShellEnvironmentCacheTest, ShellThatCannotStartFallsBack)
{
    ScopedHome home;
    ScopedEnv shell("SHELL", home.filePath(u"no-such-shell"_qs).toUtf8());
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    // Has to exist before the load starts, or the messages checked at the end would not be
    // captured.
    const DiagnosticCapture capture;
    cache.loadShellEnvironment();
    const bool loaded = waitUntil([&] { return cache.isLoaded(); });
    const std::string diagnostics = capture.text();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(cache.environment(), cache.defaultEnvironment());
    // The fallback still names the shell from the environment, although that shell could not be
    // started.
    EXPECT_EQ(cache.environment().value(u"SHELL"_qs), home.filePath(u"no-such-shell"_qs));
    EXPECT_TRUE(cache.aliases().isEmpty());
    EXPECT_TRUE(cache.functions().isEmpty());
    // Each of the three listings reports its own failure, and the cache still ends up loaded with
    // the ten default variables. The failure lines are matched only up to the colon, because the
    // reason after it can vary.
    for (const char *line : {"⚠️ Failed to load shell environment: ", "⚠️ Failed to load aliases: ",
                             "⚠️ Failed to load functions: ", "✅ Shell environment cached: 10 env vars, 0 aliases, 0 functions\n"})
        EXPECT_NE(diagnostics.find(line), std::string::npos) << line;
}

TEST(ShellEnvironmentCacheTest, HangingLoginShellIsEndedAndFallsBack)
{
    ScopedHome home;
    // Each shell notes its process id before it hangs, so the test can later check that it is
    // gone. The sleep of 300 seconds far outlasts the limit of 300 milliseconds given to the
    // cache.
    home.write(u"slow-shell"_qs, "#!/bin/sh\necho $$ >> \"$HOME/pids\"\nsleep 300\n", true);
    ScopedEnv shell("SHELL", home.filePath(u"slow-shell"_qs).toUtf8());
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle, std::chrono::milliseconds(300));
    const DiagnosticCapture capture;
    cache.loadShellEnvironment();
    const bool loaded = waitUntil([&] { return cache.isLoaded(); });
    const std::string diagnostics = capture.text();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(cache.environment(), cache.defaultEnvironment());
    EXPECT_NE(diagnostics.find("⚠️ Failed to load shell environment: "), std::string::npos);

    QFile pids(home.filePath(u"pids"_qs));
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const QStringList started = QString::fromUtf8(pids.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(started.size(), 3);
    // Polled, since a process may need a moment to disappear after the cache has reported itself
    // loaded.
    EXPECT_TRUE(waitUntil([&] {
        for (const QString &pid : started) {
            if (Pemrox::Test::isAlive(pid.toInt()))
                return false;
        }
        return true;
    }));
}

TEST(ShellEnvironmentCacheTest, CapturesARealZshLoginShell)
{
    ScopedHome home;
    // zsh reads .zshrc only when interactive, so finding these definitions also shows that the
    // shell was started that way. The doubled backslash reaches zsh as \n inside $'...', which
    // makes it a real line feed in the value.
    home.write(u".zshrc"_qs,
               "echo 'profile chatter'\n"
               "export MULTI=$'first\\nsecond'\n"
               "alias q=\"echo 'hi'\"\n"
               "greet() { echo hello; }\n");
    ScopedEnv shell("SHELL", QByteArray("/bin/zsh"));
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    cache.loadShellEnvironment();
    // A real login shell also works through the system's startup files, hence the longer limit of
    // 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return cache.isLoaded(); }, 20000));
    EXPECT_EQ(cache.environment().value(u"MULTI"_qs), u"first\nsecond"_qs);
    EXPECT_EQ(cache.environment().value(u"HOME"_qs), home.path());
    EXPECT_FALSE(cache.environment().contains(u"profile chatter"_qs));
    EXPECT_EQ(cache.aliases().value(u"q"_qs), u"echo 'hi'"_qs);
    EXPECT_TRUE(cache.functions().contains(u"greet"_qs));
}

TEST(ShellEnvironmentCacheTest, ChattyProfileLeavesEveryVariableIntact)
{
    ScopedHome home;
    // Chatter without a final line feed, and a line that looks like a variable.
    home.write(u".zprofile"_qs, "printf 'Loading...'\n");
    // With no line feed at its end, this text sticks to whatever the shell prints next. Without
    // the marks, the first variable would get a name starting with the chatter.
    home.write(u".zshrc"_qs, "echo NOISE=x\nprintf 'still loading'\nalias tabbed=$'a\\tb'\n");
    ScopedEnv shell("SHELL", QByteArray("/bin/zsh"));
    // Both variables are set in this process, not in a profile, so they must pass through the
    // shell and come back exact, equals signs included.
    ScopedEnv probe("PEMROX_PROBE", QByteArray("a=b c"));
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/run/probe"));
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    cache.loadShellEnvironment();
    ASSERT_TRUE(waitUntil([&] { return cache.isLoaded(); }, 20000));
    const auto &environment = cache.environment();
    EXPECT_EQ(environment.value(u"HOME"_qs), home.path());
    EXPECT_EQ(environment.value(u"PEMROX_PROBE"_qs), u"a=b c"_qs);
    EXPECT_EQ(environment.value(u"DBUS_SESSION_BUS_ADDRESS"_qs), u"unix:path=/run/probe"_qs);
    EXPECT_FALSE(environment.contains(u"NOISE"_qs));
    // The mark reaches the shell as an environment variable, so env lists it too, and the cache
    // has to take it out again.
    EXPECT_FALSE(environment.contains(u"PEMROX_CAPTURE_MARK"_qs));
    // The shortened word matches both Loading... and still loading, whatever the case of the first
    // letter.
    for (const QString &name : environment.keys())
        EXPECT_FALSE(name.contains(u"oading"_qs)) << name.toStdString();
    // The tab must survive both zsh's way of listing it and the parser.
    EXPECT_EQ(cache.aliases().value(u"tabbed"_qs), u"a\tb"_qs);
}
