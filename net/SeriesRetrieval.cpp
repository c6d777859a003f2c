/*
 * Retrieves one series from a DICOMweb server into the instance cache, either on the calling
 * thread through retrieveIntoCache or on a thread owned by SeriesRetrieval. retrieveIntoCache
 * serves a series already marked complete from the cache; otherwise it asks for the instance count
 * as a hint and streams the multipart answer into CacheWriter, which writes each part to an
 * incoming file and keeps it under its instance UID once checked. Each kept file and byte count
 * goes to report; SeriesRetrieval's report copies it into a mutex-guarded Shared block that
 * progress and files read.
 */
#include "SeriesRetrieval.h"

#include "AsciiText.h"
#include "DicomPart.h"
#include "MappedFile.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Media types are case-insensitive (RFC 2045 5.1); parameters may follow.
bool isDicomType(std::string_view type) {
    constexpr std::string_view dicom = "application/dicom";
    // The type must end or take parameters right after its name, so "application/dicom+json" is
    // refused while "application/dicom; transfer-syntax=..." passes.
    return startsWithIgnoringCase(type, dicom) &&
           (type.size() == dicom.size() || type[dicom.size()] == ';' || type[dicom.size()] == ' ');
}

// Each part goes to a file of its own, kept in its series once whole and known to be a DICOM
// instance of that series.
class CacheWriter : public MultipartSink {
  public:
    CacheWriter(const InstanceCache& cache, const SeriesUrl& series, const SeriesOf& seriesOf,
                std::function<void(const std::string&)> kept)
        : cache_(cache), seriesKey_(InstanceCache::seriesKey(series)), seriesUid_(series.series),
          seriesOf_(seriesOf), kept_(std::move(kept)) {}

    void beginPart(const PartHeaders& headers) override {
        ++part_;
        // A part without a Content-Type is accepted and judged by its bytes in endPart.
        if (const auto type = headerValue(headers, "content-type"); type && !isDicomType(*type))
            throw MultipartError("part " + std::to_string(part_) + " is " +
                                 printableText(*type, 80) + ", not a DICOM file");
        file_.emplace(cache_.incoming());
        start_.clear();
        partBytes_ = 0;
    }

    void partData(std::span<const std::uint8_t> bytes) override {
        // Only the first startBytes bytes are kept in memory for reading the meta group; the rest
        // goes to the file alone.
        if (start_.size() < startBytes) {
            const std::size_t take = std::min(bytes.size(), startBytes - start_.size());
            start_.insert(start_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
        }
        partBytes_ += bytes.size();
        try {
            file_->write(bytes);
        } catch (const fs::filesystem_error& error) {
            throw MultipartError("cannot write to the cache " + cache_.root().string() + ": " +
                                 error.code().message());
        }
    }

    void endPart() override {
        const std::string part = "part " + std::to_string(part_);
        const auto uid = mediaStorageInstanceUid(start_);
        if (!uid) throw MultipartError(part + " is not a DICOM file");
        if (const auto series = seriesOfPart(); series != seriesUid_)
            throw MultipartError(
                part +
                (series ? " is of series " + printableText(*series, 64) : " names no series") +
                ", not of the series asked for");
        // A part is kept only after both checks pass, under its instance UID in the series folder.
        const fs::path kept = cache_.keep(*file_, seriesKey_, *uid);
        file_.reset();
        kept_(kept.string());
    }

  private:
    // The file meta group is short: its first kilobytes name the instance, and most often its
    // series too; the whole file is read only when they do not.
    static constexpr std::size_t startBytes = 65536;

    std::optional<std::string> seriesOfPart() const {
        // When the start names no series and the file is longer than the start, the whole file is
        // mapped and read.
        if (auto series = seriesOf_(start_); series || partBytes_ <= start_.size()) return series;
        return seriesOf_(MappedFile(file_->readableName().string()).bytes());
    }

    const InstanceCache& cache_;
    std::string seriesKey_;
    std::string seriesUid_;
    const SeriesOf& seriesOf_;
    std::function<void(const std::string&)> kept_;
    std::int64_t part_ = 0;
    std::optional<IncomingFile> file_;
    std::vector<std::uint8_t> start_;
    std::size_t partBytes_ = 0;
};

} // namespace

std::string retrievalFailure(const RetrievalProgress& progress, const std::string& server) {
    const std::string named = "DICOMweb server " + server + ": ";
    const std::string_view error = progress.error;
    const std::string_view reason = error.starts_with(named) ? error.substr(named.size()) : error;
    std::string came = std::to_string(progress.instances);
    // The server's count is a hint that more may belie.
    if (progress.expected && *progress.expected >= progress.instances)
        came += " of " + std::to_string(*progress.expected) + " instances";
    else
        came += progress.instances == 1 ? " instance" : " instances";
    return named + came + ": " + std::string(reason);
}

ServerSettings serverForSeries(ServerSettings server, const SeriesUrl& series) {
    server.url = series.root;
    // A login in the series address replaces the server's user and password, and the server's
    // token is cleared with them.
    if (!series.user.empty()) {
        server.user = series.user;
        server.password = series.password;
        server.token.clear();
    }
    return server;
}

RetrievalProgress retrieveIntoCache(
    const DicomWebClient& client, const SeriesUrl& series, const InstanceCache& cache,
    const SeriesOf& seriesOf,
    const std::function<void(const RetrievalProgress&, const std::string& file)>& report) {
    RetrievalProgress progress;
    const std::string key = InstanceCache::seriesKey(series);
    try {
        // The series folder is obtained before the server is asked anything, so a cache failure
        // ends in progress.error at once.
        cache.seriesFolder(key);
        // A complete series is reported file by file from the cache, with expected set to their
        // number, and no request is made.
        if (cache.isComplete(key)) {
            for (const std::string& file : cache.files(key)) {
                ++progress.instances;
                report(progress, file);
            }
            progress.expected = progress.instances;
            progress.finished = true;
            return progress;
        }
        try {
            progress.expected = client.seriesInstanceCount(series.study, series.series);
        } catch (const DicomWebError& error) {
            // A server that cannot be reached or does not answer would fail the retrieval the
            // same way after as long a wait; one that refuses the search may still send.
            if (error.unanswered()) throw;
        }
        MultipartLimits limits;
        // The cache's limit bounds the whole answer, so a series larger than it stops with a
        // MultipartError.
        limits.maxTotalBytes = cache.limitBytes();
        // The count is only a hint for the progress line: a series may still be arriving, or
        // hold instances the search does not show.
        if (progress.expected > limits.maxParts) progress.expected.reset();
        CacheWriter writer(cache, series, seriesOf, [&](const std::string& file) {
            ++progress.instances;
            report(progress, file);
        });
        // Byte progress is reported with an empty file name, which marks it as no new file.
        client.retrieveSeries(series.study, series.series, writer, limits, [&](std::int64_t bytes) {
            progress.bytes = bytes;
            report(progress, {});
        });
        // An answer without a part is an error, so an empty series is never marked complete.
        if (progress.instances == 0)
            throw DicomWebError("DICOMweb server " + serverName(series.root) +
                                ": the series holds no instance");
        // Only a retrieval that ended without an exception marks the series complete; a failed one
        // is asked for again the next time.
        cache.markComplete(key);
    } catch (const std::exception& error) {
        progress.error = error.what();
    }
    try {
        cache.trim(key);
    } catch (const std::exception&) {
        // A cache that cannot be trimmed still holds this series.
    }
    progress.finished = true;
    return progress;
}

SeriesRetrieval::SeriesRetrieval(ServerSettings server, SeriesUrl series, InstanceCache cache,
                                 SeriesOf seriesOf)
    : server_(serverName(series.root)),
      folder_(cache.seriesPath(InstanceCache::seriesKey(series)).string()),
      shared_(std::make_shared<Shared>()) {
    // server_ and folder_ are computed from series in the initialisers, before it is moved into
    // the thread, which holds its own pointer to Shared.
    thread_ = std::thread([shared = shared_, server = serverForSeries(std::move(server), series),
                           series = std::move(series), cache = std::move(cache),
                           seriesOf = std::move(seriesOf)] {
        const DicomWebClient client(server, &shared->cancel);
        RetrievalProgress last = retrieveIntoCache(
            client, series, cache, seriesOf,
            [&shared](const RetrievalProgress& progress, const std::string& file) {
                const std::lock_guard lock(shared->mutex);
                shared->progress = progress;
                if (!file.empty()) shared->files.push_back(file);
            });
        const std::lock_guard lock(shared->mutex);
        // The final progress, with finished set and any error, replaces the last report.
        shared->progress = std::move(last);
    });
}

SeriesRetrieval::~SeriesRetrieval() {
    // Cancel is set before joining so that a transfer in progress ends instead of running to its
    // end.
    shared_->cancel = true;
    wait();
}

void SeriesRetrieval::wait() {
    if (thread_.joinable()) thread_.join();
}

RetrievalProgress SeriesRetrieval::progress() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->progress;
}

std::vector<std::string> SeriesRetrieval::files() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->files;
}
