#pragma once
// A DICOMweb client on libcurl: QIDO-RS searches for studies and the series of a study, and
// WADO-RS retrieval of a series' instances as stored (transfer-syntax=*), streamed part by part.
// Every failure is a DicomWebError whose text names the server and the reason, never a user
// name, password or token.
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
    using std::runtime_error::runtime_error;
};

struct ServerSettings {
    // The DICOMweb root, e.g. http://pacs:8042/dicom-web
    std::string url;
    // HTTP basic authentication when a user is given; a bearer token otherwise when given.
    std::string user;
    std::string password;
    std::string token;
    long connectSeconds = 10;
    // A transfer that moves no byte for this long has stalled and ends.
    long stallSeconds = 30;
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

class DicomWebClient {
  public:
    explicit DicomWebClient(ServerSettings settings);

    const ServerSettings& settings() const { return settings_; }
    std::vector<StudyRecord> searchStudies(const StudyQuery& query) const;
    std::vector<SeriesRecord> searchSeries(const std::string& studyUid) const;
    // The instance count the server gives for a series; nothing when it gives none.
    std::optional<std::int64_t> seriesInstanceCount(const std::string& studyUid,
                                                    const std::string& seriesUid) const;
    // Retrieves a series' instances into the sink. progress gets the bytes received so far and
    // returns false to stop (the call then throws, saying it was cancelled).
    void retrieveSeries(const std::string& studyUid, const std::string& seriesUid,
                        MultipartSink& sink, const MultipartLimits& limits,
                        const std::function<bool(std::int64_t bytes)>& progress) const;

  private:
    std::string get(const std::string& address) const;

    ServerSettings settings_;
};
