/*
 * Parses and prints DICOMweb series addresses: loginAt finds any USER:PASSWORD@ in the authority,
 * splitLogin removes it and percent-decodes it, and the other functions work on the address
 * without it so that no password is shown or kept in a root. parseSeriesUrl splits an address into
 * a root and study and series UIDs checked by isUid, and seriesAddress joins them back without the
 * login.
 */
#include "SeriesUrl.h"

#include "AsciiText.h"

#include <algorithm>
#include <charconv>

namespace {

// Where the host part ends and the path begins (or the end of the text).
std::size_t authorityEnd(std::string_view url, std::size_t from) {
    const std::size_t end = url.find_first_of("/?#", from);
    return end == std::string_view::npos ? url.size() : end;
}

// Where the user name and password that may stand before the host begin ("USER:PASSWORD@"), and
// how long they are with their '@': 0 when the address holds none.
std::pair<std::size_t, std::size_t> loginAt(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {0, 0};
    const std::size_t hostStart = scheme + 3;
    const std::string_view authority =
        url.substr(hostStart, authorityEnd(url, hostStart) - hostStart);
    const std::size_t at = authority.rfind('@');
    return {hostStart, at == std::string_view::npos ? 0 : at + 1};
}

// RFC 3986 2.1: %HH stands for the byte HH.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned value = 0;
        // Both characters after '%' must be hex digits; otherwise, and for a '%' too near the end,
        // the text is kept as it stands, so "%4G" stays.
        if (text[at] == '%' && at + 2 < text.size() &&
            std::from_chars(text.data() + at + 1, text.data() + at + 3, value, 16).ptr ==
                text.data() + at + 3) {
            decoded.push_back(static_cast<char>(value));
            at += 2;
        } else {
            decoded.push_back(text[at]);
        }
    }
    return decoded;
}

} // namespace

AddressLogin splitLogin(std::string_view url) {
    const auto [start, length] = loginAt(url);
    AddressLogin split{std::string(url), {}, {}};
    split.address.erase(start, length);
    if (length == 0) return split;
    // The login without its '@' is split at the first ':', so a password may hold colons; with no
    // colon the password stays empty.
    const std::string_view login = url.substr(start, length - 1);
    const std::size_t colon = login.find(':');
    split.user = percentDecoded(login.substr(0, colon));
    if (colon != std::string_view::npos) split.password = percentDecoded(login.substr(colon + 1));
    return split;
}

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
    std::string plain = splitLogin(url).address;
    const std::size_t scheme = plain.find("://");
    if (scheme != std::string::npos) plain.resize(authorityEnd(plain, scheme + 3));
    return printableText(plain);
}

std::string shownAddress(std::string_view url) {
    return printableText(splitLogin(url).address);
}

std::string notASeriesAddress(std::string_view text) {
    return "Not a DICOMweb series address (http(s)://HOST/.../studies/UID/series/UID): " +
           shownAddress(text);
}

std::optional<SeriesUrl> parseSeriesUrl(std::string_view address) {
    if (!looksLikeUrl(address)) return std::nullopt;
    AddressLogin split = splitLogin(address);
    std::string_view url = split.address;
    if (url.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    const std::size_t hostStart = url.find("://") + 3;
    if (authorityEnd(url, hostStart) == hostStart) return std::nullopt;
    const std::size_t seriesAt = url.rfind("/series/");
    if (seriesAt == std::string_view::npos) return std::nullopt;
    const std::string_view beforeSeries = url.substr(0, seriesAt);
    const std::size_t studiesAt = beforeSeries.rfind("/studies/");
    if (studiesAt == std::string_view::npos || studiesAt < hostStart) return std::nullopt;
    SeriesUrl parsed{
        std::string(url.substr(0, studiesAt)), std::string(beforeSeries.substr(studiesAt + 9)),
        std::string(url.substr(seriesAt + 8)), std::move(split.user), std::move(split.password)};
    // A trailing path such as "/instances/5" lands in the series text and fails isUid.
    if (!isUid(parsed.study) || !isUid(parsed.series)) return std::nullopt;
    return parsed;
}

std::string seriesAddress(const SeriesUrl& url) {
    return url.root + "/studies/" + url.study + "/series/" + url.series;
}
