// Start-up, idle memory and the stall at the start of a pseudo-terminal run,
// measured from outside the program on a running X server (e.g.
// `tests/support/with-xvfb.sh build/bin/bench_startup`), each program in the
// same rounds, interleaved, medians printed at the end:
// - the time from exec to the program's first top-level window mapped, for
//   pemrox, a bare Qt window (bench_bare_window) and xterm when installed, and
//   the processor time its threads (all, and the main one) had used by then:
//   on a busy machine the time to the map follows what all of them used;
// - the resident memory of each a while (--settle) after its window mapped (with one
//   tab for pemrox), how much of it is shared-library pages and how much anonymous,
//   and its thread count;
// - the longest round trip of _NET_WM_PING to the idle window (Qt programs);
// - for pemrox, the longest round trip of _NET_WM_PING sent to its window
//   while a pseudo-terminal run starts (`less` typed into the tab through
//   xdotool), for the tab's first run and for a later one, beside the longest
//   round trip of the idle window.
// Options: --rounds N (default 7), --pemrox PATH, --bare PATH (default: next
// to this program), --xterm PATH (default: xterm on PATH), --no-pty,
// --before PATH (another pemrox build in the same rounds, e.g. the one before
// a change), --settle MS (how long after the map memory and pings are taken,
// default 2000), --no-bus (no session bus of its own: pemrox uses the
// environment's, or D-Bus starts one through dbus-launch).
// Every pemrox run gets the same private HOME, set up by a warm-up run, and
// the same private session bus, as a desktop session has one (and a pemrox
// the user runs there does not take the bench's requests).
#include "WindowPing.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct X : Pemrox::Bench::WindowPinger
{
    xcb_atom_t pid = 0;

    bool open()
    {
        if (!WindowPinger::open())
            return false;
        pid = atom("_NET_WM_PID");
        return true;
    }

    std::optional<uint32_t> windowPid(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> value;
        if (reply && xcb_get_property_value_length(reply) == 4)
            value = *static_cast<uint32_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }
};

pid_t spawn(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &extraEnv)
{
    std::map<std::string, std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[key, value] : extraEnv)
        env[key] = value;
    std::vector<std::string> envTexts;
    for (const auto &[key, value] : env)
        envTexts.push_back(key + "=" + value);
    std::vector<char *> envp;
    for (auto &text : envTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char *> argv;
    std::vector<std::string> copies = arguments;
    for (auto &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void run(const std::vector<std::string> &arguments)
{
    const pid_t pid = spawn(arguments, {});
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// kB figures of /proc/PID/status.
std::map<std::string, double> memoryOf(pid_t pid)
{
    std::map<std::string, double> values;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        for (const char *key : {"VmRSS", "RssAnon", "RssFile", "RssShmem", "Threads"}) {
            if (line.rfind(std::string(key) + ":", 0) == 0)
                values[key] = std::stod(line.substr(std::strlen(key) + 1));
        }
    }
    return values;
}

// Processor time (ms) the process's threads have used: all of them, and the main one.
std::pair<double, double> processorTimeOf(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double all = 0;
    double main = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (!(schedstat >> ns))
            continue;
        all += ns / 1e6;
        if (task.path().filename() == std::to_string(pid))
            main = ns / 1e6;
    }
    return {all, main};
}

struct Launch
{
    pid_t pid = -1;
    xcb_window_t window = 0;
    double mappedMs = -1;
    double processorMs = -1;
    double mainThreadMs = -1;
};

// Starts the program and waits for its first top-level window to map.
Launch launch(X &x, const std::vector<std::string> &arguments, const std::map<std::string, std::string> &env)
{
    // Drop what earlier programs left in the queue.
    while (auto *event = xcb_poll_for_event(x.connection))
        std::free(event);
    Launch result;
    const auto start = Clock::now();
    result.pid = spawn(arguments, env);
    if (result.pid < 0)
        return result;
    std::vector<xcb_window_t> created;
    while (msSince(start) < 20000) {
        xcb_generic_event_t *event = x.next(50);
        if (!event)
            continue;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto *created_event = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (!created_event->override_redirect) {
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(x.connection, created_event->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(x.connection);
                created.push_back(created_event->window);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
            const double when = msSince(start);
            if (std::find(created.begin(), created.end(), mapped->window) != created.end()
                && x.windowPid(mapped->window) == uint32_t(result.pid)) {
                result.window = mapped->window;
                result.mappedMs = when;
                std::tie(result.processorMs, result.mainThreadMs) = processorTimeOf(result.pid);
                std::free(event);
                return result;
            }
        }
        std::free(event);
    }
    return result;
}

// Pings the window back to back for the given time; the longest round trip.
double longestPing(X &x, xcb_window_t window, double forMs)
{
    const auto start = Clock::now();
    double longest = 0;
    uint32_t serial = 1;
    while (msSince(start) < forMs) {
        longest = std::max(longest, x.roundTripMs(window, ++serial, 5000));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return longest;
}

// Types a pseudo-terminal program into the focused tab and probes the window
// while it starts; then quits it.
double ptyRunStall(X &x, xcb_window_t window)
{
    run({"xdotool", "type", "--delay", "1", "less /etc/services"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The probe starts before the Return that starts the run.
    std::thread enter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run({"xdotool", "key", "Return"});
    });
    const double longest = longestPing(x, window, 1200);
    enter.join();
    run({"xdotool", "type", "--delay", "1", "q"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return longest;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string findOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    int rounds = 7;
    bool pty = true;
    std::string pemrox = (here / "pemrox").string();
    std::string bare = (here / "bench_bare_window").string();
    std::string xterm = findOnPath("xterm");
    std::string before;
    int settleMs = 2000;
    bool privateBus = true;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--rounds" && hasValue)
            rounds = std::atoi(argv[++i]);
        else if (option == "--pemrox" && hasValue)
            pemrox = argv[++i];
        else if (option == "--bare" && hasValue)
            bare = argv[++i];
        else if (option == "--xterm" && hasValue)
            xterm = argv[++i];
        else if (option == "--before" && hasValue)
            before = argv[++i];
        else if (option == "--settle" && hasValue)
            settleMs = std::atoi(argv[++i]);
        else if (option == "--no-pty")
            pty = false;
        else if (option == "--no-bus")
            privateBus = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--pemrox PATH] [--before PATH] [--bare PATH] [--xterm PATH] [--settle MS] "
                         "[--no-pty] [--no-bus]\n",
                         argv[0]);
            return 2;
        }
    }
    X x;
    if (!x.open()) {
        std::fprintf(stderr, "no X server (DISPLAY)\n");
        return 1;
    }
    char homeTemplate[] = "/tmp/pemrox-startup-XXXXXX";
    const std::string home = mkdtemp(homeTemplate);
    std::map<std::string, std::string> pemroxEnv = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_RUNTIME_DIR", home + "/run"},
        {"QT_QPA_PLATFORM", "xcb"},
    };
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    pid_t bus = -1;
    if (privateBus) {
        const std::string socket = home + "/run/bus";
        bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket}, {});
        for (int i = 0; bus > 0 && i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (bus < 0 || !std::filesystem::exists(socket)) {
            std::fprintf(stderr, "no session bus (dbus-daemon); --no-bus runs without one\n");
            if (bus > 0)
                stop(bus);
            std::filesystem::remove_all(home);
            return 1;
        }
        pemroxEnv["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
    }

    struct Program
    {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> env;
        bool pings = false; // answers _NET_WM_PING
        bool pty = false;
    };
    std::vector<Program> programs = {{"bare Qt window", {bare}, {{"QT_QPA_PLATFORM", "xcb"}}, true, false},
                                     {"pemrox", {pemrox}, pemroxEnv, true, pty}};
    if (!before.empty())
        programs.push_back({"pemrox before", {before}, pemroxEnv, true, pty});
    if (!xterm.empty())
        programs.insert(programs.begin() + 1, {"xterm", {xterm}, {}, false, false});

    // Warm-up: the private HOME gets its settings, every file is in the page cache.
    for (const Program &program : programs) {
        Launch warm = launch(x, program.arguments, program.env);
        if (warm.mappedMs < 0) {
            std::fprintf(stderr, "%s: no window mapped\n", program.name.c_str());
            if (warm.pid > 0)
                stop(warm.pid);
            if (bus > 0)
                stop(bus);
            std::filesystem::remove_all(home);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stop(warm.pid);
    }

    std::map<std::string, std::vector<double>> figures;
    for (int round = 0; round < rounds; ++round) {
        for (const Program &program : programs) {
            Launch started = launch(x, program.arguments, program.env);
            if (started.mappedMs < 0) {
                std::fprintf(stderr, "%s: no window mapped\n", program.name.c_str());
                stop(started.pid);
                continue;
            }
            figures[program.name + ": start-up to mapped (ms)"].push_back(started.mappedMs);
            figures[program.name + ": processor to mapped, all threads (ms)"].push_back(started.processorMs);
            figures[program.name + ": processor to mapped, main thread (ms)"].push_back(started.mainThreadMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            const auto memory = memoryOf(started.pid);
            figures[program.name + ": idle RSS (MiB)"].push_back(memory.at("VmRSS") / 1024);
            figures[program.name + ": idle RSS of files (MiB)"].push_back(memory.at("RssFile") / 1024);
            figures[program.name + ": idle RSS anonymous (MiB)"].push_back(memory.at("RssAnon") / 1024);
            figures[program.name + ": idle threads"].push_back(memory.at("Threads"));
            if (program.pings)
                figures[program.name + ": idle ping, longest (ms)"].push_back(longestPing(x, started.window, 500));
            if (program.pty) {
                figures[program.name + ": first pty run, longest ping (ms)"].push_back(ptyRunStall(x, started.window));
                figures[program.name + ": second pty run, longest ping (ms)"].push_back(ptyRunStall(x, started.window));
            }
            stop(started.pid);
        }
    }
    std::printf("%-52s %10s %10s %10s   (%d rounds)\n", "figure", "median", "min", "max", rounds);
    for (const auto &[name, values] : figures) {
        std::printf("%-52s %10.1f %10.1f %10.1f\n", name.c_str(), median(values),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
    }
    if (bus > 0)
        stop(bus);
    std::filesystem::remove_all(home);
    return 0;
}
