#include "SeriesRetrieval.h"

#include "AsciiText.h"
#include "DicomPart.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Media types are case-insensitive (RFC 2045 5.1); parameters may follow.
bool isDicomType(std::string_view type) {
    constexpr std::string_view dicom = "application/dicom";
    return startsWithIgnoringCase(type, dicom) &&
           (type.size() == dicom.size() || type[dicom.size()] == ';' || type[dicom.size()] == ' ');
}

// Each part goes to a temporary file and is renamed into its series once whole and known to be
// a DICOM file.
class CacheWriter : public MultipartSink {
  public:
    CacheWriter(const InstanceCache& cache, std::string seriesUid,
                std::function<void(const std::string&)> kept)
        : cache_(cache), seriesUid_(std::move(seriesUid)), kept_(std::move(kept)) {}
    ~CacheWriter() override { discard(); }

    void beginPart(const PartHeaders& headers) override {
        ++part_;
        if (const auto type = headerValue(headers, "content-type"); type && !isDicomType(*type))
            throw MultipartError("part " + std::to_string(part_) + " is " + type->substr(0, 80) +
                                 ", not a DICOM file");
        temporary_ = cache_.temporaryFile();
        file_.open(temporary_, std::ios::binary | std::ios::trunc);
        if (!file_) throw MultipartError("cannot write to the cache " + cache_.root().string());
        start_.clear();
    }

    void partData(std::span<const std::uint8_t> bytes) override {
        if (start_.size() < startBytes) {
            const std::size_t take = std::min(bytes.size(), startBytes - start_.size());
            start_.insert(start_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
        }
        file_.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
        if (!file_) throw MultipartError("cannot write to the cache " + cache_.root().string());
    }

    void endPart() override {
        file_.close();
        if (!file_) throw MultipartError("cannot write to the cache " + cache_.root().string());
        const auto uid = mediaStorageInstanceUid(start_);
        if (!uid) throw MultipartError("part " + std::to_string(part_) + " is not a DICOM file");
        const fs::path kept = cache_.keep(temporary_, seriesUid_, *uid);
        temporary_.clear();
        kept_(kept.string());
    }

  private:
    // The file meta group is short: its first kilobytes name the instance.
    static constexpr std::size_t startBytes = 65536;

    void discard() {
        if (file_.is_open()) file_.close();
        std::error_code error;
        if (!temporary_.empty()) fs::remove(temporary_, error);
        temporary_.clear();
    }

    const InstanceCache& cache_;
    std::string seriesUid_;
    std::function<void(const std::string&)> kept_;
    std::int64_t part_ = 0;
    fs::path temporary_;
    std::ofstream file_;
    std::vector<std::uint8_t> start_;
};

} // namespace

RetrievalProgress retrieveIntoCache(
    const DicomWebClient& client, const SeriesUrl& series, const InstanceCache& cache,
    const std::atomic<bool>* cancel,
    const std::function<void(const RetrievalProgress&, const std::string& file)>& report) {
    RetrievalProgress progress;
    try {
        cache.seriesFolder(series.series);
        if (cache.isComplete(series.series)) {
            for (const std::string& file : cache.files(series.series)) {
                ++progress.instances;
                report(progress, file);
            }
            progress.expected = progress.instances;
            progress.finished = true;
            return progress;
        }
        try {
            progress.expected = client.seriesInstanceCount(series.study, series.series);
        } catch (const DicomWebError&) {
            // The search is only a bound: the retrieval itself tells what is wrong.
        }
        MultipartLimits limits;
        limits.maxTotalBytes = cache.limitBytes();
        if (progress.expected) limits.maxParts = *progress.expected;
        CacheWriter writer(cache, series.series, [&](const std::string& file) {
            ++progress.instances;
            report(progress, file);
        });
        client.retrieveSeries(series.study, series.series, writer, limits, [&](std::int64_t bytes) {
            progress.bytes = bytes;
            report(progress, {});
            return cancel == nullptr || !*cancel;
        });
        if (progress.expected && progress.instances < *progress.expected)
            throw DicomWebError("DICOMweb server " + serverName(series.root) + ": " +
                                std::to_string(progress.instances) + " of " +
                                std::to_string(*progress.expected) + " instances came");
        if (progress.instances == 0)
            throw DicomWebError("DICOMweb server " + serverName(series.root) +
                                ": the series holds no instance");
        cache.markComplete(series.series);
    } catch (const std::exception& error) {
        progress.error = error.what();
    }
    try {
        cache.trim(series.series);
    } catch (const std::exception&) {
        // A cache that cannot be trimmed still holds this series.
    }
    progress.finished = true;
    return progress;
}

SeriesRetrieval::SeriesRetrieval(ServerSettings server, SeriesUrl series, InstanceCache cache)
    : server_(serverName(series.root)), folder_((cache.root() / "series" / series.series).string()),
      shared_(std::make_shared<Shared>()) {
    server.url = series.root;
    thread_ = std::thread([shared = shared_, client = DicomWebClient(std::move(server)),
                           series = std::move(series), cache = std::move(cache)] {
        RetrievalProgress last = retrieveIntoCache(
            client, series, cache, &shared->cancel,
            [&shared](const RetrievalProgress& progress, const std::string& file) {
                const std::lock_guard lock(shared->mutex);
                shared->progress = progress;
                if (!file.empty()) shared->files.push_back(file);
            });
        const std::lock_guard lock(shared->mutex);
        shared->progress = std::move(last);
    });
}

SeriesRetrieval::~SeriesRetrieval() {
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
