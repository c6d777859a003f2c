#include "SeriesAddress.h"

#include "InstanceCache.h"
#include "Messages.h"
#include "SeriesIndex.h"
#include "SeriesRetrieval.h"

#include <cstdlib>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

std::optional<RetrievedSeries> retrieveSeriesAddress(const std::string& address) {
    const auto url = parseSeriesUrl(address);
    if (!url) {
        showMessage("Not a DICOMweb series address (http(s)://HOST/.../studies/UID/series/UID): " +
                    address);
        return std::nullopt;
    }
    ServerSettings server;
    server.url = url->root;
    server.user = environment("DIB_DICOMWEB_USER");
    server.password = environment("DIB_DICOMWEB_PASSWORD");
    server.token = environment("DIB_DICOMWEB_TOKEN");
    const InstanceCache cache(InstanceCache::defaultRoot(), InstanceCache::defaultLimitBytes);
    const RetrievalProgress progress =
        retrieveIntoCache(DicomWebClient(server), *url, cache, nullptr,
                          [](const RetrievalProgress&, const std::string&) {});
    if (!progress.error.empty()) showMessage(progress.error);
    const SeriesIndex index = indexFolder((cache.root() / "series" / url->series).string());
    if (index.series.empty()) {
        if (progress.error.empty()) showMessage("No image came from " + serverName(address));
        return std::nullopt;
    }
    return RetrievedSeries{
        index.series.front().volumeSets.front().volumes.front().slices.front().file->path,
        progress.error.empty()};
}
