#pragma once
// Retrieved instances kept on disk: one folder per series, named by its Series Instance UID, each
// instance named by its SOP Instance UID. A file is written under a temporary name in a folder
// of its own and renamed into its series only once whole, so an interrupted transfer never
// leaves a file that looks complete; a series is marked complete only when every instance came.
// The cache is bounded in size: whole series go, least recently used first. Folders are the
// user's alone (patients' images).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class InstanceCache {
  public:
    InstanceCache(std::filesystem::path root, std::int64_t limitBytes);

    // $XDG_CACHE_HOME/di-browser/dicomweb, or ~/.cache/di-browser/dicomweb.
    static std::filesystem::path defaultRoot();
    static constexpr std::int64_t defaultLimitBytes = std::int64_t{4} << 30;

    const std::filesystem::path& root() const { return root_; }
    std::int64_t limitBytes() const { return limitBytes_; }
    // The series' folder (made if need be) and marked as just used. Throws
    // std::filesystem::filesystem_error when it cannot be made.
    std::filesystem::path seriesFolder(const std::string& seriesUid) const;
    bool isComplete(const std::string& seriesUid) const;
    void markComplete(const std::string& seriesUid) const;
    // The instance files of a series, by name.
    std::vector<std::string> files(const std::string& seriesUid) const;
    // A fresh name for a file being written.
    std::filesystem::path temporaryFile() const;
    // Moves a whole temporary file into its series as SOP_UID.dcm; returns its path.
    std::filesystem::path keep(const std::filesystem::path& temporary, const std::string& seriesUid,
                               const std::string& sopUid) const;
    // Removes least recently used series until the cache holds at most its limit (the series
    // named stays whatever its size), and temporary files a day old.
    void trim(const std::string& keptSeriesUid) const;

  private:
    std::filesystem::path seriesPath(const std::string& seriesUid) const;
    std::filesystem::path markerPath(const std::string& seriesUid) const;

    std::filesystem::path root_;
    std::int64_t limitBytes_;
};
