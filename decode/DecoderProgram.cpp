// di_decoder: the process in which the outside libraries decode code streams for one thread of
// a viewer (see DecoderProcess.h). It takes a request on its socket, decodes the code stream the
// shared memory holds and answers with the samples there, until the socket closes. Before the
// first request it closes every other descriptor, limits its memory and files, and installs a
// seccomp filter that lets through only what decoding needs: no file, socket or program can be
// opened from here, whatever a damaged stream makes a library do.
#include "CodecLibraries.h"
#include "DecoderProtocol.h"
#include "MemoryBudget.h"
#include "Sanitizers.h"
#include "SharedMemory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <seccomp.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr std::int64_t oneGiB = std::int64_t{1} << 30;

// The system calls decoding needs: reading and writing the socket, memory, threads (OpenJPEG
// decodes with several), clocks, limits, and ending (abort included).
constexpr const char* allowedCalls[] = {"read",
                                        "write",
                                        "readv",
                                        "writev",
                                        "close",
                                        "fstat",
                                        "newfstatat",
                                        "lseek",
                                        "mmap",
                                        "munmap",
                                        "mremap",
                                        "mprotect",
                                        "madvise",
                                        "brk",
                                        "ftruncate",
                                        "futex",
                                        "clone",
                                        "set_robust_list",
                                        "get_robust_list",
                                        "rseq",
                                        "rt_sigprocmask",
                                        "rt_sigaction",
                                        "rt_sigreturn",
                                        "sigaltstack",
                                        "exit",
                                        "exit_group",
                                        "getpid",
                                        "gettid",
                                        "tgkill",
                                        "tkill",
                                        "getrusage",
                                        "prlimit64",
                                        "getrlimit",
                                        "setrlimit",
                                        "sched_yield",
                                        "sched_getaffinity",
                                        "getrandom",
                                        "clock_gettime",
                                        "clock_getres",
                                        "clock_nanosleep",
                                        "nanosleep",
                                        "gettimeofday",
                                        "membarrier",
                                        "sysinfo",
                                        "restart_syscall",
                                        "poll",
                                        "ppoll",
                                        "getcpu"};

bool installSeccompFilter() {
    // Anything else fails with EPERM rather than killing: a library that asks for the number of
    // processors or a file takes the failure as it would on any system.
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    bool ok = true;
    for (const char* call : allowedCalls) {
        const int number = ::seccomp_syscall_resolve_name(call);
        if (number != __NR_SCMP_ERROR)
            ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0) == 0;
    }
    // Threads start through clone3 where the kernel has it, else clone: ENOSYS sends the C
    // library to clone, whose flags a filter can see.
    const int clone3 = ::seccomp_syscall_resolve_name("clone3");
    if (clone3 != __NR_SCMP_ERROR)
        ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), clone3, 0) == 0;
    ok = ok && ::seccomp_load(filter) == 0;
    ::seccomp_release(filter);
    return ok;
}

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    ::setrlimit(resource, &limit);
}

// Everything but the socket and the shared memory closed; memory, files and core dumps limited;
// the filter installed. The sanitizers reserve far more address space than they use, and run
// without the memory limit.
bool enterSandbox(std::int64_t budget) {
    ::close_range(decoderMemoryDescriptor + 1, ~0U, 0);
    setLimit(RLIMIT_CORE, 0, 0);
    const auto allowance = static_cast<rlim_t>(budget + oneGiB); // code, stacks, allocator arenas
    if (!builtWithSanitizer) setLimit(RLIMIT_AS, allowance, allowance);
    // The shared memory grows by ftruncate, which this limit bounds.
    setLimit(RLIMIT_FSIZE, allowance, allowance);
    return installSeccompFilter();
}

// The whole of size bytes through the socket, by read or write.
template <class Transfer, class Bytes>
bool transferAll(Transfer transfer, Bytes* data, std::size_t size) {
    auto* bytes = reinterpret_cast<
        std::conditional_t<std::is_const_v<Bytes>, const std::uint8_t, std::uint8_t>*>(data);
    while (size > 0) {
        const ssize_t done = transfer(decoderSocketDescriptor, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// The frame's processor time is counted from now.
void limitProcessorTime(std::int32_t seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    setLimit(RLIMIT_CPU, used + static_cast<rlim_t>(std::max(seconds, 1)), RLIM_INFINITY);
}

std::int32_t codecIndex(const char* codec) {
    for (std::size_t i = 1; i < decoderCodecNames.size(); ++i)
        if (std::strcmp(codec, decoderCodecNames[i]) == 0) return static_cast<std::int32_t>(i);
    return 0;
}

// image is kept from frame to frame: its buffer, reused, costs no page faults after the first.
DecoderReply decode(const DecoderRequest& request, SharedMemoryMapping& memory, CodecImage& image) {
    DecoderReply reply;
    if (!memory.mapAtLeast(decoderMemoryDescriptor, request.streamBytes)) return reply;
    setMemoryBudget(request.memoryBudget);
    limitProcessorTime(request.cpuSeconds);
    const CodeStreamRequest codeStream{static_cast<JpegColour>(request.colour),
                                       request.expectedPixels, request.reduction, request.threads};
    bool decoded = false;
    try {
        decoded =
            decodeCodeStreamInProcess({memory.data(), request.streamBytes}, codeStream, image);
    } catch (const std::bad_alloc&) {
        reply.outOfMemory = 1;
    } catch (...) { // a library's own exception: the frame does not decode
    }
    const std::uint64_t offset = decoderDataOffset(request.streamBytes);
    if (!decoded || !image.valid() ||
        !memory.mapAtLeast(decoderMemoryDescriptor, offset + image.data.size()))
        return reply;
    std::copy(image.data.begin(), image.data.end(), memory.data() + offset);
    reply.dataOffset = offset;
    reply.dataBytes = image.data.size();
    reply.decoded = 1;
    reply.width = image.width;
    reply.height = image.height;
    reply.components = image.components;
    reply.bytesPerSample = image.bytesPerSample;
    reply.reduction = image.reduction;
    reply.codec = codecIndex(image.codec);
    return reply;
}

int serve(std::int64_t budget) {
    if (!enterSandbox(budget)) return 1;
    SharedMemoryMapping memory;
    CodecImage image;
    for (DecoderRequest request; transferAll(::read, &request, sizeof request);) {
        const DecoderReply reply = decode(request, memory, image);
        if (!transferAll(::write, &reply, sizeof reply)) break;
    }
    // Nothing of the process needs tidying: leave at once, without exit handlers.
    ::_exit(0);
}

// For the tests: whether the sandbox refuses to open a file, a socket and a program.
int checkSandbox() {
    if (!enterSandbox(oneGiB)) return 1;
    const bool fileRefused = ::open("/etc/hostname", O_RDONLY) < 0;
    const bool socketRefused = ::socket(AF_UNIX, SOCK_STREAM, 0) < 0;
    char* const arguments[] = {const_cast<char*>("false"), nullptr};
    const bool programRefused = ::execv("/bin/false", arguments) < 0;
    ::_exit(fileRefused && socketRefused && programRefused ? 0 : 1);
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view verb = argc >= 2 ? argv[1] : "";
    std::int64_t budget = 0;
    if (verb == "--serve" && argc == 3) {
        const std::string_view text = argv[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), budget);
        if (error == std::errc() && end == text.data() + text.size() && budget > 0)
            return serve(budget);
    }
    if (verb == "--check-sandbox" && argc == 2) return checkSandbox();
    std::fputs("di_decoder decodes frames for DI_Browser's programs, which start it:\n"
               "  di_decoder --serve MEMORY_BUDGET   (its socket on 3, shared memory on 4)\n"
               "  di_decoder --check-sandbox\n",
               stderr);
    return 2;
}
