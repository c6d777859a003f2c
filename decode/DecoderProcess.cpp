/*
 * Each thread that decodes owns one DecoderProcess, reached through processOfThisThread, which
 * spawns the decoder program on first use and hands it one end of a socket pair and a sealed
 * memfd. For each frame the viewer copies the code stream to the start of the shared memory, sends
 * a fixed-size DecoderRequest and waits, up to the per-frame seconds, for a DecoderReply. It then
 * copies the samples out of the shared memory at the offset the reply names, once the reply's
 * shape fits the memory budget and the mapping. A timeout, a closed socket or a reply that does
 * not fit ends the process, and so does a mapping grown past 128 MiB, so the next frame starts a
 * new one. secondsPerFrame is shared by every thread.
 */
#include "DecoderProcess.h"

#include "DecoderProtocol.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Atomic because any thread may set it while others decode; each frame reads it once.
std::atomic<int> secondsPerFrame{60};

constexpr const char* programName = "di_decoder";

// A shared memory grown past this by a large frame is given back with its process after the
// frame, rather than held by an idle thread.
constexpr std::uint64_t largestKeptMemory = std::uint64_t{128} << 20;

const char* const frameRefused = ": the frame is not shown.";

// A descriptor at 10 or above, closed on exec: handed to the child by dup2 onto 3 and 4, which
// would leave a descriptor already numbered so closed on exec.
int descriptorAboveStandard(int descriptor) {
    // The lowest free descriptor at 10 or above; on failure this is -1, and the original is closed
    // either way.
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
    ::close(descriptor);
    return moved;
}

// MSG_NOSIGNAL keeps a dead decoder from raising SIGPIPE in the viewer; a send of 0 bytes counts
// as failure so the loop cannot spin.
bool sendAll(int socket, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

enum class Answer { received, ended, timedOut };

// Reads size bytes before the deadline.
Answer receiveAll(int socket, void* data, std::size_t size,
                  std::chrono::steady_clock::time_point deadline) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Answer::timedOut;
        pollfd wanted{socket, POLLIN, 0};
        // Each poll waits for the time left, at most one second, so an interrupted or empty poll
        // loops back and measures the deadline again.
        const int ready =
            ::poll(&wanted, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return Answer::ended;
        if (ready <= 0) continue;
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        // recv of 0 is the decoder's end of the socket closing, which happens when the process
        // exits.
        if (got <= 0) return Answer::ended;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return Answer::received;
}

// Why a decoder process ended, from its wait status.
std::string endingOf(int status) {
    // A signal name such as the one for SIGKILL, otherwise the exit code.
    if (WIFSIGNALED(status)) {
        const char* name = ::strsignal(WTERMSIG(status));
        return name ? name : "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

class DecoderProcess {
  public:
    DecoderProcess() = default;
    ~DecoderProcess() { stop(); }
    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;

    // Starts a process if none runs, puts the stream in shared memory, asks, waits, and checks the
    // reply; every failure shows a message and returns false.
    bool decode(std::span<const std::uint8_t> stream, const CodeStreamRequest& request,
                CodecImage& image) {
        // A process that ended between frames (killed from outside) is replaced before this one.
        if (pid_ != 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) forget();
        if (pid_ == 0 && !start()) return false;
        if (!holdStream(stream)) {
            stop();
            return false;
        }
        // The same seconds go to the decoder as its processor limit and bound the wait here.
        const int seconds = secondsPerFrame.load();
        const DecoderRequest sent{stream.size(),
                                  request.expectedPixels,
                                  memoryBudget(),
                                  static_cast<std::int32_t>(request.colour),
                                  request.reduction,
                                  request.threads,
                                  seconds};
        DecoderReply reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // A failed send counts as ended, so reap reports how the process finished.
        const Answer answer = sendAll(socket_, &sent, sizeof sent)
                                  ? receiveAll(socket_, &reply, sizeof reply, deadline)
                                  : Answer::ended;
        if (answer == Answer::timedOut) {
            showMessage("The image decoder gave no answer on this frame within " +
                        std::to_string(seconds) + " s" + frameRefused);
            // It may still be running, so it is killed rather than reaped.
            stop();
            return false;
        }
        if (answer == Answer::ended) {
            showMessage("The image decoder stopped on this frame (" + endingOf(reap()) + ")" +
                        frameRefused);
            return false;
        }
        // The message is shown, but the reply is still read as the decoder gave it.
        if (reply.outOfMemory != 0)
            showMessage(std::string("The image decoder ran out of memory on this frame") +
                        frameRefused);
        const bool decoded = reply.decoded != 0 && takeReply(reply, stream.size(), image);
        // A decoder that claims success with an impossible answer is no longer believed, so it is
        // ended.
        if (reply.decoded != 0 && !decoded) {
            showMessage(
                std::string("The image decoder gave an answer that does not fit this frame") +
                frameRefused);
            stop();
        } else if (shared_.size() > largestKeptMemory) {
            stop();
        }
        return decoded;
    }

    pid_t pid() const { return pid_; }

  private:
    // Order: socket pair, child's socket end moved above 10, memfd sealed against shrinking, a
    // copy above 10 for the child, spawn, then the parent closes its copies of the child's ends.
    bool start() {
        const std::string program = decoderProgramPath();
        if (program.empty()) {
            showMessage(std::string("The image decoder (") + programName +
                        ") is neither beside this program nor in ../lib/di-browser" + frameRefused);
            return false;
        }
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return failedToStart(program, errno);
        socket_ = sockets[0];
        const int childSocket = descriptorAboveStandard(sockets[1]);
        memory_ = ::memfd_create("di-decoder", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        // Neither side may shrink it under the other's mapping.
        const int childMemory = memory_ < 0 || ::fcntl(memory_, F_ADD_SEALS, F_SEAL_SHRINK) != 0
                                    ? -1
                                    : ::fcntl(memory_, F_DUPFD_CLOEXEC, 10);
        const int error =
            childSocket < 0 || childMemory < 0 ? errno : spawn(program, childSocket, childMemory);
        // With the parent's copy of the child's socket end closed, recv sees the socket close as
        // soon as the decoder dies.
        if (childSocket >= 0) ::close(childSocket);
        if (childMemory >= 0) ::close(childMemory);
        if (error != 0) {
            stop();
            return failedToStart(program, error);
        }
        return true;
    }

    // dup2 clears close-on-exec on its target, so the socket and memory reach the child on the
    // fixed descriptors, while the originals, marked close-on-exec, do not survive the exec.
    int spawn(const std::string& program, int childSocket, int childMemory) {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, childSocket, decoderSocketDescriptor);
        ::posix_spawn_file_actions_adddup2(&actions, childMemory, decoderMemoryDescriptor);
        // What a library prints of a damaged stream (an assertion's text) is not the user's
        // business: the frame's message says what happened.
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawnattr_init(&attributes);
        // The window's threads block or catch signals the decoder must take as they come.
        sigset_t none, all;
        // The child starts with nothing blocked and every signal at its default action.
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &all);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // The budget on the command line sets the child's sandbox limits; each request carries the
        // budget again.
        const std::string budget = std::to_string(memoryBudget());
        char* const arguments[] = {const_cast<char*>(programName), const_cast<char*>("--serve"),
                                   const_cast<char*>(budget.c_str()), nullptr};
        // posix_spawn returns its error number rather than setting errno.
        const int error =
            ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, arguments, environ);
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        if (error != 0) pid_ = 0;
        return error;
    }

    // Always false, so callers can return its result.
    bool failedToStart(const std::string& program, int error) {
        showMessage("The image decoder " + program + " could not be started (" +
                    std::strerror(error) + ")" + frameRefused);
        return false;
    }

    // The stream at the start of the shared memory, grown to hold it.
    bool holdStream(std::span<const std::uint8_t> stream) {
        // The mapping grows to at least the stream's size; a failure here ends the process.
        if (!shared_.mapAtLeast(memory_, stream.size())) return false;
        std::copy(stream.begin(), stream.end(), shared_.data());
        return true;
    }

    // The decoder's answer, believed only as far as the shared memory and the memory budget go.
    bool takeReply(const DecoderReply& reply, std::uint64_t streamBytes, CodecImage& image) {
        const auto budget = static_cast<std::uint64_t>(memoryBudget());
        // Index 0 is left out because the decoder's codecIndex gives 0 when no name matches.
        const bool shaped = reply.width > 0 && reply.height > 0 && reply.components >= 1 &&
                            reply.components <= 4 && reply.bytesPerSample >= 1 &&
                            reply.bytesPerSample <= 2 && reply.reduction >= 0 &&
                            reply.reduction < 32 && reply.codec > 0 &&
                            reply.codec < static_cast<std::int32_t>(decoderCodecNames.size());
        if (!shaped) return false;
        // For example, 512 by 512 with 1 component of 2 bytes gives 524288 bytes, which must equal
        // dataBytes.
        const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(reply.width)} *
                                    static_cast<std::uint32_t>(reply.height) *
                                    static_cast<std::uint32_t>(reply.components) *
                                    static_cast<std::uint32_t>(reply.bytesPerSample);
        // mapAtLeast with 0 remaps to whatever size the decoder grew the memory to; the offset
        // must be the one both sides derive from the stream's size.
        if (bytes != reply.dataBytes || bytes > budget ||
            reply.dataOffset != decoderDataOffset(streamBytes) || !shared_.mapAtLeast(memory_, 0) ||
            reply.dataOffset + bytes > shared_.size())
            return false;
        image.width = reply.width;
        image.height = reply.height;
        image.components = reply.components;
        image.bytesPerSample = reply.bytesPerSample;
        image.reduction = reply.reduction;
        image.codec = decoderCodecNames[static_cast<std::size_t>(reply.codec)];
        const std::uint8_t* samples = shared_.data() + reply.dataOffset;
        // Copied out so the shared memory can take the next frame's stream.
        image.data.assign(samples, samples + bytes);
        return true;
    }

    // The wait status of the process, which has ended or is ending.
    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        stop();
        return status;
    }

    // Kills and waits so no zombie is left; it also runs from the destructor when the thread ends.
    void stop() {
        if (pid_ != 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        forget();
    }

    // Lets go of a process that has been waited for.
    void forget() {
        pid_ = 0;
        shared_.unmap();
        for (int* descriptor : {&socket_, &memory_}) {
            if (*descriptor >= 0) ::close(*descriptor);
            *descriptor = -1;
        }
    }

    pid_t pid_ = 0;
    int socket_ = -1;
    int memory_ = -1;
    SharedMemoryMapping shared_;
};

DecoderProcess& processOfThisThread() {
    // thread_local gives each thread its own process, which is killed when the thread ends.
    thread_local DecoderProcess process;
    return process;
}

} // namespace

bool decodeInDecoderProcess(std::span<const std::uint8_t> stream, const CodeStreamRequest& request,
                            CodecImage& image) {
    // An empty stream is refused before any process is started.
    if (stream.empty()) return false;
    return processOfThisThread().decode(stream, request, image);
}

std::string decoderProgramPath() {
    std::error_code error;
    // The running program's path, read from /proc/self/exe; the two candidates are tried in order,
    // and only an executable one is taken.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / programName, folder / ".." / DIB_DECODER_FOLDER / programName})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    return {};
}

void setDecoderSecondsPerFrame(int seconds) {
    // Values below 1 become 1; for example, 0 gives a 1 s limit.
    secondsPerFrame = std::max(seconds, 1);
}

pid_t decoderProcessOfThisThread() {
    // 0 while none runs.
    return processOfThisThread().pid();
}
