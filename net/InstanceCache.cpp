#include "InstanceCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

void makeOwnersFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

std::int64_t folderBytes(const fs::path& folder) {
    std::int64_t bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            bytes += static_cast<std::int64_t>(entry.file_size(error));
    return bytes;
}

} // namespace

InstanceCache::InstanceCache(fs::path root, std::int64_t limitBytes)
    : root_(std::move(root)), limitBytes_(limitBytes) {}

fs::path InstanceCache::defaultRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && fs::path(cache).is_absolute())
        return fs::path(cache) / "di-browser" / "dicomweb";
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".cache" / "di-browser" /
           "dicomweb";
}

fs::path InstanceCache::seriesPath(const std::string& seriesUid) const {
    return root_ / "series" / seriesUid;
}

fs::path InstanceCache::markerPath(const std::string& seriesUid) const {
    return root_ / "series" / (seriesUid + ".complete");
}

fs::path InstanceCache::seriesFolder(const std::string& seriesUid) const {
    makeOwnersFolder(root_);
    const fs::path folder = seriesPath(seriesUid);
    makeOwnersFolder(folder);
    fs::last_write_time(folder, fs::file_time_type::clock::now());
    return folder;
}

bool InstanceCache::isComplete(const std::string& seriesUid) const {
    std::error_code error;
    return fs::exists(markerPath(seriesUid), error) &&
           fs::is_directory(seriesPath(seriesUid), error);
}

void InstanceCache::markComplete(const std::string& seriesUid) const {
    std::ofstream(markerPath(seriesUid)).put('\n');
}

std::vector<std::string> InstanceCache::files(const std::string& seriesUid) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(seriesPath(seriesUid), error))
        if (entry.is_regular_file(error)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Unique across the threads and processes that share the cache.
fs::path InstanceCache::temporaryFile() const {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = std::random_device{}();
    const fs::path folder = root_ / "incoming";
    makeOwnersFolder(folder);
    return folder / (std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
                     std::to_string(counter++) + ".part");
}

fs::path InstanceCache::keep(const fs::path& temporary, const std::string& seriesUid,
                             const std::string& sopUid) const {
    const fs::path target = seriesFolder(seriesUid) / (sopUid + ".dcm");
    fs::rename(temporary, target);
    return target;
}

void InstanceCache::trim(const std::string& keptSeriesUid) const {
    struct Entry {
        fs::path folder;
        fs::file_time_type used;
        std::int64_t bytes;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "series", error)) {
        if (!entry.is_directory(error)) continue;
        const std::int64_t bytes = folderBytes(entry.path());
        total += bytes;
        if (entry.path().filename() != keptSeriesUid)
            entries.push_back({entry.path(), entry.last_write_time(error), bytes});
    }
    // What a process that ended mid-transfer left behind; a day is longer than any one instance
    // takes to arrive.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : fs::directory_iterator(root_ / "incoming", error))
        if (entry.is_regular_file(error) && entry.last_write_time(error) < stale)
            fs::remove(entry.path(), error);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= limitBytes_) break;
        fs::remove(fs::path(entry.folder.string() + ".complete"), error);
        fs::remove_all(entry.folder, error);
        total -= entry.bytes;
    }
}
