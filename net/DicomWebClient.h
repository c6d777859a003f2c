#pragma once
// A DICOMweb client on libcurl: QIDO-RS searches for studies and the series of a study, and
// WADO-RS retrieval of a series' instances as stored (transfer-syntax=*), streamed part by part.
// Every failure is a DicomWebError whose text names the server and the reason, never a user
// name, password or token. Every transfer is bounded in time and stops within a second of a
// cancel.
#include "Multipart.h"
#include "QidoJson.h"
#include "SeriesUrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class DicomWebError : public std::runtime_error {
  public:
    // unanswered: the server could not be reached, stopped answering or was too slow, or the
    // transfer was cancelled; otherwise it answered, with a refusal or what cannot be used.
    explicit DicomWebError(const std::string& text, bool unanswered = false)
        : std::runtime_error(text), unanswered_(unanswered) {}
    bool unanswered() const { return unanswered_; }

  private:
    bool unanswered_;
};

struct ServerSettings {
    // The DICOMweb root, e.g. http://pacs:8042/dicom-web
    std::string url;
    // HTTP basic authentication when a user is given; a bearer token otherwise when given.
    std::string user;
    std::string password;
    std::string token;
    // The user accepted that this server's login travels unencrypted over plain http; until
    // then no login is sent to an http address.
    bool plainHttpLoginAccepted = false;
    long connectSeconds = 10;
    // A transfer that moves fewer than slowestBytesPerSecond on average for stallSeconds has
    // stalled and ends: a silent server, or one that drips its answer.
    long stallSeconds = 30;
    long slowestBytesPerSecond = 1024;
    // Whatever the server does, a search ends within searchSeconds and a series' retrieval
    // within retrievalSeconds (4 GiB, the cache's size, at 10 Mbit/s).
    long searchSeconds = 60;
    long retrievalSeconds = 3600;
    // A search answer larger than this is refused: the most records a search asks for take
    // some hundreds of kilobytes, and the parsed JSON many times its text.
    std::int64_t maxSearchBytes = std::int64_t{4} << 20;
};

struct StudyQuery {
    std::string patientName; // wildcards * and ? as the server takes them
    std::string patientId;
    std::string dateFrom; // YYYYMMDD; either end may be empty
    std::string dateTo;
    std::string modality;
    std::string accession;
    int limit = 500;
};

// True when the settings would send a login over plain http (given apart or in the address).
bool sendsLoginInTheClear(const ServerSettings& settings);

class DicomWebClient {
  public:
    // A cancel set by another thread ends any transfer under way, and every later one, with a
    // DicomWebError saying it was cancelled.
    explicit DicomWebClient(ServerSettings settings, const std::atomic<bool>* cancel = nullptr);

    const ServerSettings& settings() const { return settings_; }
    std::vector<StudyRecord> searchStudies(const StudyQuery& query) const;
    std::vector<SeriesRecord> searchSeries(const std::string& studyUid) const;
    // The instance count the server gives for a series; nothing when it gives none.
    std::optional<std::int64_t> seriesInstanceCount(const std::string& studyUid,
                                                    const std::string& seriesUid) const;
    // Retrieves a series' instances into the sink; progress gets the bytes received so far.
    void retrieveSeries(const std::string& studyUid, const std::string& seriesUid,
                        MultipartSink& sink, const MultipartLimits& limits,
                        const std::function<void(std::int64_t bytes)>& progress) const;

  private:
    std::string get(const std::string& address) const;

    ServerSettings settings_;
    const std::atomic<bool>* cancel_;
};
