#pragma once
// Retrieved instances kept on disk: one folder per series of a server, named by the server, the
// study and the series, each instance named by its SOP Instance UID. A file is written unnamed
// and given its name in its series only once whole, so an interrupted transfer, even one whose
// process was killed, never leaves a file that looks complete; a series is marked complete when
// its transfer ended well. The cache is bounded in size: whole series go, least recently used
// first. Its folders are the user's alone (patients' images), and none is followed through a
// symbolic link.
#include "SeriesUrl.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// A file being written into the cache: unnamed (O_TMPFILE) until kept; where the file system
// has no unnamed files, a named one in the cache's incoming/ folder, removed unless kept.
class IncomingFile {
  public:
    ~IncomingFile();
    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile& operator=(IncomingFile&&) = delete;
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    // Throws std::filesystem::filesystem_error when the bytes cannot be written.
    void write(std::span<const std::uint8_t> bytes);
    // A name that opens the file as written so far.
    std::filesystem::path readableName() const;

  private:
    friend class InstanceCache;
    IncomingFile(int descriptor, std::filesystem::path named)
        : descriptor_(descriptor), named_(std::move(named)) {}

    int descriptor_;
    std::filesystem::path named_; // empty while unnamed
};

class InstanceCache {
  public:
    InstanceCache(std::filesystem::path root, std::int64_t limitBytes);

    // $XDG_CACHE_HOME/di-browser/dicomweb, else ~/.cache/di-browser/dicomweb, else (no home)
    // $XDG_RUNTIME_DIR/di-browser/dicomweb. Throws std::runtime_error when none is set: a
    // shared folder such as /tmp would let another user's links choose where the files go.
    static std::filesystem::path defaultRoot();
    static constexpr std::int64_t defaultLimitBytes = std::int64_t{4} << 30;
    // The folder name of a series: a digest of its server's root (in lower case, without a
    // login), then the study and series UIDs, so that one server's answer never stands
    // for another's series of the same UIDs.
    static std::string seriesKey(const SeriesUrl& series);

    const std::filesystem::path& root() const { return root_; }
    std::int64_t limitBytes() const { return limitBytes_; }
    // Where the series' files lie.
    std::filesystem::path seriesPath(const std::string& seriesKey) const;
    // The series' folder (made if need be) and marked as just used. Throws
    // std::filesystem::filesystem_error when it cannot be made, std::runtime_error when it or
    // a folder above it in the cache is a link.
    std::filesystem::path seriesFolder(const std::string& seriesKey) const;
    bool isComplete(const std::string& seriesKey) const;
    void markComplete(const std::string& seriesKey) const;
    // The instance files of a series, by name (links are none).
    std::vector<std::string> files(const std::string& seriesKey) const;
    // A fresh file to write into.
    IncomingFile incoming() const;
    // Names a whole incoming file SOP_UID.dcm in its series (replacing one of that name); returns
    // its path.
    std::filesystem::path keep(IncomingFile& file, const std::string& seriesKey,
                               const std::string& sopUid) const;
    // Removes least recently used series until the cache holds at most its limit (the series
    // named stays whatever its size), and named incoming files a day old.
    void trim(const std::string& keptSeriesKey) const;

  private:
    void makeRoot() const;
    // The cache's folders down to the series' are folders, none a link.
    bool plainFolders(const std::string& seriesKey) const;
    std::filesystem::path markerPath(const std::string& seriesKey) const;
    std::filesystem::path incomingFolder() const;

    std::filesystem::path root_;
    std::int64_t limitBytes_;
};
