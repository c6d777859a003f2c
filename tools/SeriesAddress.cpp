#include "SeriesAddress.h"

#include "AsciiText.h"
#include "InstanceCache.h"
#include "InstanceSeries.h"
#include "Messages.h"
#include "SeriesIndex.h"
#include "SeriesRetrieval.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* plainHttpVariable = "DIB_DICOMWEB_PLAIN_HTTP";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The servers DIB_DICOMWEB_PLAIN_HTTP names may take their login over plain http.
bool plainHttpAccepted(const std::string& url) {
    std::istringstream named(environment(plainHttpVariable));
    for (std::string server; named >> server;) {
        while (server.ends_with('/')) server.pop_back();
        if (lowerCaseText(server) == lowerCaseText(serverName(url))) return true;
    }
    return false;
}

} // namespace

std::optional<RetrievedSeries> retrieveSeriesAddress(const std::string& address) {
    const auto url = parseSeriesUrl(address);
    if (!url) {
        showMessage(notASeriesAddress(address));
        return std::nullopt;
    }
    ServerSettings base;
    base.user = environment("DIB_DICOMWEB_USER");
    base.password = environment("DIB_DICOMWEB_PASSWORD");
    base.token = environment("DIB_DICOMWEB_TOKEN");
    ServerSettings server = serverForSeries(base, *url);
    server.plainHttpLoginAccepted = plainHttpAccepted(server.url);
    if (sendsLoginInTheClear(server) && !server.plainHttpLoginAccepted) {
        const std::string name = serverName(server.url);
        showMessage("DICOMweb server " + name +
                    ": its login would travel unencrypted over plain http, so it is sent only "
                    "to a server named in " +
                    plainHttpVariable + " (" + plainHttpVariable + "=" + name +
                    "); use https where the server offers it");
        return std::nullopt;
    }
    std::filesystem::path cacheRoot;
    try {
        cacheRoot = InstanceCache::defaultRoot();
    } catch (const std::runtime_error& error) {
        showMessage(error.what());
        return std::nullopt;
    }
    const InstanceCache cache(cacheRoot, InstanceCache::defaultLimitBytes);
    const RetrievalProgress progress =
        retrieveIntoCache(DicomWebClient(server), *url, cache, readSeriesInstanceUid,
                          [](const RetrievalProgress&, const std::string&) {});
    if (!progress.error.empty()) showMessage(retrievalFailure(progress, serverName(url->root)));
    const SeriesIndex index =
        indexFolder(cache.seriesPath(InstanceCache::seriesKey(*url)).string());
    if (index.series.empty()) {
        if (progress.error.empty()) showMessage("No image came from " + serverName(address));
        return std::nullopt;
    }
    return RetrievedSeries{
        index.series.front().volumeSets.front().volumes.front().slices.front().file->path,
        progress.error.empty()};
}
