/*
 * Starts a private D-Bus session bus and GNOME Keyring's Secret Service on it as child processes,
 * and puts the environment back when it ends. The constructor reads the bus address from the
 * daemon's first output line and exports it in DBUS_SESSION_BUS_ADDRESS, so every later child and
 * the code under test use that bus. It then starts the keyring with its data under the temporary
 * home and polls the bus until the secrets name has an owner. The destructor ends the keyring
 * before the bus and restores or unsets the saved address.
 */
#include "KeyringService.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Absolute paths, because start hands its arguments to execv, which does no PATH search; missing()
// checks these same three.
constexpr const char* busProgram = "/usr/bin/dbus-daemon";
constexpr const char* keyringProgram = "/usr/bin/gnome-keyring-daemon";
constexpr const char* sendProgram = "/usr/bin/dbus-send";

// Starts program with arguments, its standard input holding input, its output readable from
// the descriptor given through output, or dropped without one.
pid_t start(const std::vector<std::string>& arguments, const std::string& input,
            int* output = nullptr) {
    // in carries input to the child's standard input; out carries its standard output back when
    // output is given.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // In the child, standard error always goes to /dev/null, and standard output does too
        // unless the caller asked for it. Closing in[1] here lets the child's standard input reach
        // end of file once the parent closes its own copy.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], 0);
        ::dup2(output != nullptr ? out[1] : quiet, 1);
        ::dup2(quiet, 2);
        ::close(in[1]);
        ::close(out[0]);
        // execv wants a null-terminated array of char*; the pointers borrow the strings in
        // arguments. _exit(127) follows a failed execv, so the forked copy never returns into the
        // test.
        std::vector<char*> argv;
        for (const std::string& each : arguments) argv.push_back(const_cast<char*>(each.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The whole input is written before the parent closes its end, so the child reads it and then
    // end of file.
    [[maybe_unused]] const ssize_t wrote = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    // The read end is handed to the caller, who must close it; otherwise it is closed here.
    if (output != nullptr)
        *output = out[0];
    else
        ::close(out[0]);
    return child;
}

// The first line the descriptor gives within the deadline (empty when none comes).
std::string firstLine(int descriptor, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    // Reads in pieces, polling 50 ms at a time so the deadline is checked between reads, and stops
    // at end of file or a read error.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd watched{descriptor, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0) continue;
        char buffer[512];
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    // When no newline came, find yields npos and substr(0, npos) keeps everything read so far.
    return line.substr(0, line.find('\n'));
}

// True once a program answers on the bus as the Secret Service.
bool secretServiceAnswers() {
    int output = -1;
    // Asks the bus daemon whether any connection owns org.freedesktop.secrets; dbus-send prints a
    // reply containing "boolean true" when one does.
    const pid_t asking =
        start({sendProgram, "--session", "--print-reply", "--dest=org.freedesktop.DBus",
               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
               "string:org.freedesktop.secrets"},
              "", &output);
    std::string reply;
    char buffer[512];
    // Reads until dbus-send closes its output, then reaps it so that no zombie is left.
    for (ssize_t got; (got = ::read(output, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    ::close(output);
    int status = 0;
    ::waitpid(asking, &status, 0);
    return reply.find("boolean true") != std::string::npos;
}

} // namespace

std::optional<std::string> KeyringService::missing() {
    // All three are needed: the bus, dbus-send for the readiness check, and the keyring.
    if (!fs::exists(busProgram) || !fs::exists(sendProgram) || !fs::exists(keyringProgram))
        return "no keyring to test with (Debian packages dbus-daemon, dbus-bin and gnome-keyring; "
               "./di test installs them)";
    return std::nullopt;
}

KeyringService::KeyringService() {
    // Saved so the destructor can put back the caller's bus address, or unset it when there was
    // none.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = address;
    // One 10-second deadline covers both the bus address and the keyring's readiness.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int busOutput = -1;
    // --print-address makes the daemon print its address as its first line; --nofork keeps it as
    // this child, so bus_ can be ended later.
    bus_ = start({busProgram, "--session", "--nofork", "--print-address"}, "", &busOutput);
    const std::string address = firstLine(busOutput, deadline);
    ::close(busOutput);
    // Without an address the keyring is never started and started_ stays false.
    if (address.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Its keyrings in the test's folder; it takes its unlock password on standard input.
    const fs::path data = home_.path() / "data";
    fs::create_directories(data);
    const std::string environment = "HOME=" + home_.path().string();
    // The variables pass through /usr/bin/env, so only the keyring sees the temporary HOME and
    // this process keeps its own.
    keyring_ = start({"/usr/bin/env", environment, "XDG_DATA_HOME=" + data.string(), keyringProgram,
                      "--foreground", "--unlock", "--components=secrets"},
                     "dib-test-keyring");
    // Polls every 20 ms, and each round starts a dbus-send and waits for it.
    while (!secretServiceAnswers() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // True only when the loop stopped before the deadline, which happens when the service
    // answered.
    started_ = std::chrono::steady_clock::now() < deadline;
}

KeyringService::~KeyringService() {
    // The keyring ends first, then the bus it is registered on.
    endChild(keyring_);
    endChild(bus_);
    if (previousAddress_)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
