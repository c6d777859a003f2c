/*
 * Retrieved instances reach the disk in three steps: incoming() opens a fresh file,
 * IncomingFile::write fills it, and keep() gives it its final name in the series folder only once
 * it is whole. Every cache folder is made owner-only and refused when it is a link. Readers such
 * as isComplete and files check plainFolders first and answer false or empty rather than throwing.
 * seriesFolder stamps the folder's write time on each use, and trim later reads that stamp to
 * remove whole series, oldest first, until the total fits limitBytes_. markComplete belongs after
 * every instance of a series has been kept.
 */
#include "InstanceCache.h"

#include "AsciiText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// It reads errno, so it must be called straight after the failing system call, before anything
// else can change errno.
[[noreturn]] void failed(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A folder of the cache, made if need be, the owner's alone; one that is a link is refused
// rather than followed, for it could lead the files anywhere.
void ownersFolder(const fs::path& folder) {
    // An existing folder, or a link of that name, passes without error, so the check below
    // decides; symlink_status looks at the entry itself and not at what a link points to.
    fs::create_directory(folder);
    if (fs::symlink_status(folder).type() != fs::file_type::directory)
        throw std::runtime_error("The DICOMweb cache folder " + folder.string() +
                                 " is a link or no folder: it is not used");
    // replace sets exactly rwx for the owner, which also strips group and other bits from a folder
    // that already existed.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

// It never throws: a missing path or any error gives false.
bool isPlainFolder(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// Only regular files directly in the folder count, and links do not. A folder that cannot be
// opened counts as zero bytes.
std::int64_t folderBytes(const fs::path& folder) {
    std::int64_t bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.symlink_status(error).type() == fs::file_type::regular)
            bytes += static_cast<std::int64_t>(entry.file_size(error));
    return bytes;
}

// Unique across the threads and processes that share the cache.
std::string uniqueName() {
    // The atomic counter keeps threads of one process apart, and the pid and random salt keep
    // processes apart. For example, pid 1234, salt 42 and counter 0 give "1234-42-0.part".
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
           std::to_string(counter++) + ".part";
}

// FNV-1a, 64 bits: stable across builds and machines, as the cache's folder names must be.
std::uint64_t digest(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // The cast to unsigned char makes bytes above 127 hash the same whether char is signed or
        // not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value counts as unset, so the root never depends on the working
    // directory.
    if (value == nullptr || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
}

} // namespace

// Closing an unnamed file discards its data. A named file still in incoming/ is removed, with
// errors ignored. After keep, named_ is empty, so the kept file stays.
IncomingFile::~IncomingFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    std::error_code error;
    if (!named_.empty()) fs::remove(named_, error);
}

// The moved-from object is left with -1 and an empty name, so its destructor closes and removes
// nothing.
IncomingFile::IncomingFile(IncomingFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), named_(std::exchange(other.named_, {})) {}

void IncomingFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(descriptor_, bytes.data(), bytes.size());
        // A signal that interrupts the write is retried. A partial write advances the span, and
        // the loop continues.
        if (wrote < 0 && errno == EINTR) continue;
        // A return of 0 counts as failure too, so the loop cannot spin forever.
        if (wrote <= 0) failed("cannot write to the cache", readableName());
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
}

fs::path IncomingFile::readableName() const {
    // For an unnamed file this gives the process's link to the open descriptor; descriptor 7, for
    // example, gives /proc/self/fd/7.
    return named_.empty() ? fs::path("/proc/self/fd") / std::to_string(descriptor_) : named_;
}

InstanceCache::InstanceCache(fs::path root, std::int64_t limitBytes)
    : root_(std::move(root)), limitBytes_(limitBytes) {}

fs::path InstanceCache::defaultRoot() {
    // The variables are tried in this order, and the first one that holds an absolute path wins.
    if (const auto cache = absoluteVariable("XDG_CACHE_HOME"))
        return *cache / "di-browser" / "dicomweb";
    if (const auto home = absoluteVariable("HOME"))
        return *home / ".cache" / "di-browser" / "dicomweb";
    if (const auto runtime = absoluteVariable("XDG_RUNTIME_DIR"))
        return *runtime / "di-browser" / "dicomweb";
    throw std::runtime_error("No folder for the DICOMweb cache: HOME, XDG_CACHE_HOME and "
                             "XDG_RUNTIME_DIR are unset");
}

std::string InstanceCache::seriesKey(const SeriesUrl& series) {
    char hex[17];
    // The %016llx format pads to exactly 16 hex digits, which with the terminator fill hex[17].
    // The key is therefore "<16 hex>_<study UID>_<series UID>".
    std::snprintf(
        hex, sizeof hex, "%016llx",
        static_cast<unsigned long long>(digest(lowerCaseText(splitLogin(series.root).address))));
    return std::string(hex) + "_" + series.study + "_" + series.series;
}

fs::path InstanceCache::seriesPath(const std::string& seriesKey) const {
    return root_ / "series" / seriesKey;
}

fs::path InstanceCache::markerPath(const std::string& seriesKey) const {
    // The marker lies beside the series folder, not inside it, so files() never lists it as an
    // instance.
    return root_ / "series" / (seriesKey + ".complete");
}

fs::path InstanceCache::incomingFolder() const {
    return root_ / "incoming";
}

void InstanceCache::makeRoot() const {
    // Folders above the root keep their default permissions; only the root and the folders below
    // it are restricted.
    fs::create_directories(root_.parent_path());
    ownersFolder(root_);
}

fs::path InstanceCache::seriesFolder(const std::string& seriesKey) const {
    makeRoot();
    ownersFolder(root_ / "series");
    const fs::path folder = seriesPath(seriesKey);
    ownersFolder(folder);
    // This time stamp serves as last use: trim sorts the series by it.
    fs::last_write_time(folder, fs::file_time_type::clock::now());
    return folder;
}

bool InstanceCache::plainFolders(const std::string& seriesKey) const {
    return isPlainFolder(root_) && isPlainFolder(root_ / "series") &&
           isPlainFolder(seriesPath(seriesKey));
}

bool InstanceCache::isComplete(const std::string& seriesKey) const {
    std::error_code error;
    return plainFolders(seriesKey) &&
           fs::symlink_status(markerPath(seriesKey), error).type() == fs::file_type::regular;
}

void InstanceCache::markComplete(const std::string& seriesKey) const {
    // Nothing is written when any level is a link. An ofstream that fails to open writes nothing,
    // which leaves the series incomplete.
    if (plainFolders(seriesKey)) std::ofstream(markerPath(seriesKey)).put('\n');
}

std::vector<std::string> InstanceCache::files(const std::string& seriesKey) const {
    std::vector<std::string> names;
    std::error_code error;
    if (!plainFolders(seriesKey)) return names;
    for (const auto& entry : fs::directory_iterator(seriesPath(seriesKey), error))
        if (entry.symlink_status(error).type() == fs::file_type::regular)
            names.push_back(entry.path().string());
    // Sorting by full path gives a stable order. Within one folder, that is the order of the SOP
    // UIDs.
    std::sort(names.begin(), names.end());
    return names;
}

IncomingFile InstanceCache::incoming() const {
    makeRoot();
    const fs::path folder = incomingFolder();
    ownersFolder(folder);
    // An O_TMPFILE file has no name, and the kernel frees it when its descriptor closes unless it
    // was linked, so a killed process leaves nothing behind. When the file system refuses such a
    // file, a named one is used instead.
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) return IncomingFile(unnamed, {});
    const fs::path named = folder / uniqueName();
    const int descriptor =
        ::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) failed("cannot write to the cache", named);
    return IncomingFile(descriptor, named);
}

fs::path InstanceCache::keep(IncomingFile& file, const std::string& seriesKey,
                             const std::string& sopUid) const {
    const fs::path target = seriesFolder(seriesKey) / (sopUid + ".dcm");
    if (file.named_.empty()) {
        // Named in incoming/ first, then renamed over any file of the same name, as a link
        // cannot replace one.
        const fs::path staged = incomingFolder() / uniqueName();
        // AT_SYMLINK_FOLLOW makes linkat resolve the /proc/self/fd entry to the open file itself,
        // so the staged name refers to the written data.
        if (::linkat(AT_FDCWD, file.readableName().c_str(), AT_FDCWD, staged.c_str(),
                     AT_SYMLINK_FOLLOW) != 0)
            failed("cannot keep a file in the cache", staged);
        // The name is recorded first, so that the destructor removes the staged name if the rename
        // throws.
        file.named_ = staged;
    }
    // rename replaces an existing target in one step, so a reader sees either the old file or the
    // new whole one.
    fs::rename(file.named_, target);
    // The name is cleared so that the destructor leaves the kept file in place.
    file.named_.clear();
    return target;
}

void InstanceCache::trim(const std::string& keptSeriesKey) const {
    std::error_code error;
    if (!isPlainFolder(root_)) return;
    // What a process that ended mid-transfer left behind where files cannot be unnamed; a day
    // is longer than any one instance takes to arrive.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::hours(24);
    if (isPlainFolder(incomingFolder()))
        for (const auto& entry : fs::directory_iterator(incomingFolder(), error))
            if (entry.symlink_status(error).type() == fs::file_type::regular &&
                entry.last_write_time(error) < stale)
                fs::remove(entry.path(), error);
    if (!isPlainFolder(root_ / "series")) return;
    struct Entry {
        fs::path folder;
        fs::file_time_type used;
        std::int64_t bytes;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    // The total counts every series, the kept one included, but only the others can be removed.
    // With a 4 GiB limit and a 5 GiB total, the oldest others go until the total is at most 4 GiB.
    // If the kept series alone were 5 GiB, every other series would go and the total would still
    // be over the limit.
    for (const auto& entry : fs::directory_iterator(root_ / "series", error)) {
        if (entry.symlink_status(error).type() != fs::file_type::directory) continue;
        const std::int64_t bytes = folderBytes(entry.path());
        total += bytes;
        if (entry.path().filename() != keptSeriesKey)
            entries.push_back({entry.path(), entry.last_write_time(error), bytes});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= limitBytes_) break;
        // The marker goes first, so a folder that is only partly removed is never taken as
        // complete.
        fs::remove(fs::path(entry.folder.string() + ".complete"), error);
        fs::remove_all(entry.folder, error);
        total -= entry.bytes;
    }
}
