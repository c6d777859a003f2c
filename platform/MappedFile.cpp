#include "MappedFile.h"

#include "IoError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

  private:
    int descriptor_;
};

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw IoError(what + " " + path + ": " + std::strerror(errno));
}

// The file opened for reading, and its size; only regular files.
std::pair<int, std::int64_t> openRegularFile(const std::string& path) {
    // Not blocking: a FIFO would wait for a writer before the check below could refuse it.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) fail("Unable to open", path);
    FileDescriptor file(descriptor);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("Unable to read", path);
    // A pipe, a device or a folder has no end to read up to (/dev/zero) or none at all.
    if (!S_ISREG(status.st_mode)) throw IoError("Unable to open " + path + ": not a regular file");
    return {file.release(), static_cast<std::int64_t>(status.st_size)};
}

} // namespace

FileHead readFileHead(const std::string& path, std::size_t count) {
    const auto [descriptor, size] = openRegularFile(path);
    const FileDescriptor file(descriptor);
    FileHead head;
    head.fileSize = size;
    head.bytes.resize(std::min(count, static_cast<std::size_t>(size)));
    std::size_t filled = 0;
    while (filled < head.bytes.size()) {
        const ssize_t got = ::pread(file.get(), head.bytes.data() + filled,
                                    head.bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("Unable to read", path);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    head.bytes.resize(filled);
    return head;
}

MappedFile::MappedFile(const std::string& path) {
    const auto [descriptor, size] = openRegularFile(path);
    const FileDescriptor file(descriptor);
    const auto length = static_cast<std::size_t>(size);
    // Small files are cheaper to read than to map and unmap.
    constexpr std::size_t smallestMappedFile = 256 * 1024;
    if (length >= smallestMappedFile) {
        void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (mapping != MAP_FAILED) {
            mapping_ = mapping;
            mappedLength_ = length;
            bytes_ = {static_cast<const std::uint8_t*>(mapping), length};
            return;
        }
    }
    // Otherwise the whole file is read: small files, systems refusing the mapping. The size is
    // only a hint; the read goes on to the real end (a file that grows while it is read).
    readCopy_.resize(length);
    std::size_t filled = 0;
    std::uint8_t block[16384];
    for (;;) {
        const bool intoCopy = filled < readCopy_.size();
        std::uint8_t* target = intoCopy ? readCopy_.data() + filled : block;
        const std::size_t room = intoCopy ? readCopy_.size() - filled : sizeof block;
        const ssize_t count = ::read(file.get(), target, room);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("Unable to read", path);
        }
        if (count == 0) break;
        if (!intoCopy) readCopy_.insert(readCopy_.end(), block, block + count);
        filled += static_cast<std::size_t>(count);
    }
    readCopy_.resize(filled);
    bytes_ = readCopy_;
}

MappedFile::~MappedFile() {
    release();
}

MappedFile::MappedFile(MappedFile&& other) noexcept {
    *this = std::move(other);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        readCopy_ = std::move(other.readCopy_);
        bytes_ = mapping_ ? other.bytes_ : std::span<const std::uint8_t>(readCopy_);
        other.bytes_ = {};
    }
    return *this;
}

void MappedFile::release() noexcept {
    if (mapping_) ::munmap(mapping_, mappedLength_);
    mapping_ = nullptr;
    mappedLength_ = 0;
    readCopy_.clear();
    bytes_ = {};
}
