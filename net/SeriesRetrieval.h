#pragma once
// A series retrieved into the cache on a thread of its own, so that the viewer shows the first
// instance as soon as it is whole and the rest while the user looks. The owner asks how far it
// has come; dropping the owner stops the transfer (within a second) and waits for the thread.
#include "DicomWebClient.h"
#include "InstanceCache.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct RetrievalProgress {
    std::int64_t instances = 0;           // whole instances in the cache
    std::optional<std::int64_t> expected; // as the server's search counts the series: a hint
    std::int64_t bytes = 0;               // received
    bool finished = false;
    std::string error; // why it ended early, naming the server; empty when all came
};

// What a transfer that failed is told as, once: the server, how many instances came of the
// count the server gave, and why ("DICOMweb server http://pacs:8042: 184 of 200 instances: the
// server stopped answering for 30 s (timed out)"). server is the root's serverName.
std::string retrievalFailure(const RetrievalProgress& progress, const std::string& server);

// The Series Instance UID (0020,000E) a DICOM instance's data set gives, of its bytes or its
// first bytes; nothing when they give none. Every retrieved part is read with it (the caller's
// DICOM reader) and kept only when it is of the series asked for.
using SeriesOf = std::function<std::optional<std::string>(std::span<const std::uint8_t> instance)>;

// The settings for a series' server: its root, with the login written into its address when it
// holds one, else server's.
ServerSettings serverForSeries(ServerSettings server, const SeriesUrl& series);

class SeriesRetrieval {
  public:
    // A series the cache holds complete is not asked for again.
    SeriesRetrieval(ServerSettings server, SeriesUrl series, InstanceCache cache,
                    SeriesOf seriesOf);
    ~SeriesRetrieval();
    SeriesRetrieval(const SeriesRetrieval&) = delete;
    SeriesRetrieval& operator=(const SeriesRetrieval&) = delete;

    const std::string& server() const { return server_; }
    const std::string& folder() const { return folder_; }
    RetrievalProgress progress() const;
    // The whole instances so far, in the order they came.
    std::vector<std::string> files() const;
    void wait();

  private:
    struct Shared {
        std::atomic<bool> cancel{false};
        mutable std::mutex mutex;
        RetrievalProgress progress;
        std::vector<std::string> files;
    };

    std::string server_;
    std::string folder_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The whole retrieval on the calling thread, as the thread above runs it: what came is in
// files, and error says what went wrong. The client's cancel ends it.
RetrievalProgress retrieveIntoCache(
    const DicomWebClient& client, const SeriesUrl& series, const InstanceCache& cache,
    const SeriesOf& seriesOf,
    const std::function<void(const RetrievalProgress&, const std::string& file)>& report);
