#include "SeriesUrl.h"

#include "AsciiText.h"

#include <algorithm>

namespace {

// Where the host part ends and the path begins (or the end of the text).
std::size_t authorityEnd(std::string_view url, std::size_t from) {
    const std::size_t end = url.find_first_of("/?#", from);
    return end == std::string_view::npos ? url.size() : end;
}

} // namespace

bool looksLikeUrl(std::string_view text) {
    return startsWithIgnoringCase(text, "http://") || startsWithIgnoringCase(text, "https://");
}

// PS3.5 9.1: components of digits parted by single dots, 64 characters at most. A UID names
// folders and files of the cache: "..", a leading dot or an empty component is none.
bool isUid(std::string_view text) {
    if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string serverName(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const std::size_t hostStart = scheme + 3;
    const std::size_t end = authorityEnd(url, hostStart);
    std::string_view authority = url.substr(hostStart, end - hostStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return std::string(url.substr(0, hostStart)) + std::string(authority);
}

std::optional<SeriesUrl> parseSeriesUrl(std::string_view url) {
    if (!looksLikeUrl(url)) return std::nullopt;
    if (url.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    const std::size_t hostStart = url.find("://") + 3;
    if (authorityEnd(url, hostStart) == hostStart) return std::nullopt;
    const std::size_t seriesAt = url.rfind("/series/");
    if (seriesAt == std::string_view::npos) return std::nullopt;
    const std::string_view beforeSeries = url.substr(0, seriesAt);
    const std::size_t studiesAt = beforeSeries.rfind("/studies/");
    if (studiesAt == std::string_view::npos || studiesAt < hostStart) return std::nullopt;
    SeriesUrl parsed{std::string(url.substr(0, studiesAt)),
                     std::string(beforeSeries.substr(studiesAt + 9)),
                     std::string(url.substr(seriesAt + 8))};
    if (!isUid(parsed.study) || !isUid(parsed.series)) return std::nullopt;
    return parsed;
}

std::string seriesAddress(const SeriesUrl& url) {
    return url.root + "/studies/" + url.study + "/series/" + url.series;
}
