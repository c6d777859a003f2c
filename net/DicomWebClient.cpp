/*
 * Talks to a DICOMweb server through libcurl. Searches are collected as JSON text bounded by
 * maxSearchBytes, and a series retrieval is streamed into a multipart reader. Each request builds
 * its own easy handle, header list and Transfer, which the callbacks share through their user
 * pointers. prepare sets the common options, and perform runs the request and turns curl's result,
 * or a failure a callback recorded, into a DicomWebError that names the server. A callback stops a
 * transfer by returning 0 or 1, so it keeps the reason in Transfer, where perform reads it before
 * it looks at curl's code.
 */
#include "DicomWebClient.h"

#include "AsciiText.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// One deleter serves both curl resources, chosen by overload, so each unique_ptr frees its object
// with the matching curl call.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

// curl_global_init must run before any easy handle is made and is not thread-safe, so call_once
// runs it a single time even when several threads start requests together.
CurlHandle newHandle() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle handle(curl_easy_init());
    if (!handle) throw DicomWebError("the network library could not start");
    return handle;
}

using Clock = std::chrono::steady_clock;

// What one transfer collects besides the body.
struct Transfer {
    // Only a pointer to settings is kept, so the settings must outlive the transfer; here they are
    // the client's settings_.
    Transfer(const ServerSettings& settings, const std::atomic<bool>* cancel, long totalSeconds,
             std::function<void(std::int64_t)> progress = {})
        : settings(&settings), cancel(cancel), progress(std::move(progress)),
          totalSeconds(totalSeconds) {}

    const ServerSettings* settings;
    const std::atomic<bool>* cancel;
    std::function<void(std::int64_t)> progress;
    // The bound on the whole transfer, given per request: searchSeconds for searches,
    // retrievalSeconds for retrievals.
    long totalSeconds;
    std::string failure; // set by a callback that stopped the transfer
    bool cancelled = false;
    // Whether a header line came, and when a byte of the body last came: what tells a silent
    // server from a slow one (the bytes of a header line show only once it is whole).
    bool answered = false;
    std::optional<Clock::time_point> lastBodyByte;
    // The largest byte count seen so far. lastBodyByte moves only when this grows, so the
    // once-a-second calls that bring nothing new leave it alone.
    curl_off_t received = 0;
};

// Called with every piece of the answer and about once a second while none comes.
int progressCallback(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(data);
    if (received > transfer->received) {
        transfer->received = received;
        transfer->lastBodyByte = Clock::now();
    }
    if (transfer->progress) transfer->progress(received);
    // A nonzero return makes curl abort the transfer. cancelled records the reason, since perform
    // sees only curl's abort code.
    if (transfer->cancel != nullptr && *transfer->cancel) {
        transfer->cancelled = true;
        return 1;
    }
    return 0;
}

// The full count is returned because curl treats any other value as an error and stops; the text
// of the line is not kept.
std::size_t headerLine(char*, std::size_t size, std::size_t count, void* data) {
    static_cast<Transfer*>(data)->answered = true;
    return size * count;
}

// Settings every request shares: only http and https (also after a redirect, where curl sends
// credentials to the first host only; an https server's answers never move to plain http),
// bounded waits and speed, the login.
void prepare(CURL* curl, const std::string& address, Transfer& transfer, curl_slist* headers) {
    const ServerSettings& settings = *transfer.settings;
    // The check comes before any option is set or any connection is made, so a login meant for
    // plain http is not sent until plainHttpLoginAccepted allows it.
    if (sendsLoginInTheClear(settings) && !settings.plainHttpLoginAccepted)
        throw DicomWebError("DICOMweb server " + serverName(settings.url) +
                            ": the login is not sent over plain http until it is accepted for "
                            "this server");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https address may be redirected only to https, while an http one may go to either. An
    // https server answering with a redirect to plain http therefore fails instead of being
    // followed.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     startsWithIgnoringCase(address, "https:") ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // This keeps curl from using signals for its timeouts, as needed when requests run on threads
    // other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An HTTP status of 400 or more ends the transfer as CURLE_HTTP_RETURNED_ERROR, which perform
    // words with httpReason, so an error page never reaches the body callbacks as data.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, transfer.totalSeconds);
    // Together with LOW_SPEED_TIME, fewer than slowestBytesPerSecond over stallSeconds ends the
    // transfer as a timeout; timeOutReason then tells it apart from the connect and total bounds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.slowestBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Progress callbacks run only with NOPROGRESS off, and here they carry cancellation as well as
    // progress.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // A user name takes precedence over a token when both are set.
    if (!settings.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
    } else if (!settings.token.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, settings.token.c_str());
    }
}

// For example, 503 gives "HTTP 503: the server failed to answer" and 400 gives "HTTP 400: the
// server refused the request".
std::string httpReason(long status) {
    switch (status) {
    case 401:
        return "HTTP 401: the server asks for a valid user name and password or token";
    case 403:
        return "HTTP 403: the server refuses access";
    case 404:
        return "HTTP 404: not found on the server";
    default:
        return "HTTP " + std::to_string(status) +
               (status >= 500 ? ": the server failed to answer"
                              : ": the server refused the request");
    }
}

// Which bound ended the transfer: the connection, the whole time, or the server's pace.
std::string timeOutReason(CURL* curl, const Transfer& transfer) {
    const ServerSettings& settings = *transfer.settings;
    curl_off_t connected = 0;
    curl_off_t elapsed = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    // Both times are in microseconds. With totalSeconds 30, the test below counts the total bound
    // as reached from 29 750 000 on.
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &elapsed);
    const std::string stall = std::to_string(settings.stallSeconds) + " s (timed out)";
    // A connect time of zero means no connection was made, so the connect bound is the one that
    // ended the transfer.
    if (connected == 0)
        return "no connection within " + std::to_string(settings.connectSeconds) + " s";
    // The clock curl reads the total time by starts a little after the one its bound runs on.
    if (elapsed >= curl_off_t{transfer.totalSeconds} * 1000000 - 250000)
        return "the answer did not come whole within " + std::to_string(transfer.totalSeconds) +
               " s (timed out)";
    // What remains is the low-speed bound, and with no header line yet the server never answered
    // at all.
    if (!transfer.answered) return "no answer within " + stall;
    // A last body byte at least half the stall window ago means the flow stopped; for example,
    // with stallSeconds 20 and the last byte 12 s ago. Otherwise bytes kept coming, only too
    // slowly.
    if (transfer.lastBodyByte &&
        std::chrono::duration<double>(Clock::now() - *transfer.lastBodyByte).count() >=
            settings.stallSeconds / 2.0)
        return "the server stopped answering for " + stall;
    return "the server sent less than " + std::to_string(settings.slowestBytesPerSecond) +
           " bytes a second for " + stall;
}

// Runs the transfer; throws DicomWebError naming the server and what went wrong.
void perform(CURL* curl, const Transfer& transfer) {
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK && transfer.failure.empty()) return;
    const std::string server = "DICOMweb server " + serverName(transfer.settings->url) + ": ";
    // A callback's failure is checked first because it arrives as a write error from curl, which
    // would otherwise end in the generic curl message.
    if (!transfer.failure.empty()) throw DicomWebError(server + transfer.failure);
    // Cancellation arrives as curl's abort-by-callback code, so it must be told apart before the
    // switch.
    if (transfer.cancelled) throw DicomWebError(server + "the transfer was cancelled", true);
    long status = 0;
    // The status matters only for CURLE_HTTP_RETURNED_ERROR; the other cases ignore it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
        throw DicomWebError(server + httpReason(status));
    case CURLE_COULDNT_CONNECT:
        throw DicomWebError(server + "the connection was refused", true);
    case CURLE_COULDNT_RESOLVE_HOST:
        throw DicomWebError(server + "no such host", true);
    case CURLE_OPERATION_TIMEDOUT:
        throw DicomWebError(server + timeOutReason(curl, transfer), true);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw DicomWebError(server + "the connection closed before the answer was complete", true);
    default:
        throw DicomWebError(server + curl_easy_strerror(code), true);
    }
}

// The write target of a search: text grows with each piece until the next piece would pass
// maxSearchBytes.
struct TextBody {
    Transfer* transfer;
    std::string text;
};

std::size_t collectText(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<TextBody*>(user);
    const std::size_t bytes = size * count;
    // The size is checked before appending, so text never exceeds maxSearchBytes. Returning 0,
    // fewer bytes than given, makes curl stop with a write error, and perform then reports the
    // failure recorded here.
    if (static_cast<std::int64_t>(body->text.size() + bytes) >
        body->transfer->settings->maxSearchBytes) {
        body->transfer->failure = "the answer is larger than " +
                                  std::to_string(body->transfer->settings->maxSearchBytes) +
                                  " bytes";
        return 0;
    }
    body->text.append(data, bytes);
    return bytes;
}

// A query value percent-encoded where it would otherwise change the query (RFC 3986 3.4): the
// DICOM wildcards and name separators stay as typed, as some archives take them only so.
std::string escaped(const std::string& value) {
    // For example, "Smith^J*" stays as typed while "A B&C" becomes "A%20B%26C". Space, '&', '=',
    // '+' and '#' are encoded because they would split or change the query.
    constexpr std::string_view keep = "*?^-._~,:/@!$'()";
    constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlphanumeric(c) || keep.find(c) != std::string_view::npos) {
            result.push_back(c);
        } else {
            // Each byte is encoded separately, so a two-byte UTF-8 character becomes two %XX
            // triples; the high nibble picks the first hex digit.
            result += {'%', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return result;
}

// reader stays null until the first piece of the body arrives, when the content type is known.
// retrieveSeries takes a null reader after the transfer to mean that no body came.
struct MultipartBody {
    CURL* curl;
    Transfer* transfer;
    MultipartSink* sink;
    MultipartLimits limits;
    std::unique_ptr<MultipartReader> reader;
};

// The first bytes decide: a multipart answer with a boundary, of a length that may be true.
std::size_t readMultipart(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<MultipartBody*>(user);
    const std::size_t bytes = size * count;
    try {
        // The content type and declared length are read once, at the first body piece, when curl
        // already holds the headers.
        if (!body->reader) {
            const char* type = nullptr;
            curl_easy_getinfo(body->curl, CURLINFO_CONTENT_TYPE, &type);
            const std::string contentType = type != nullptr ? type : "";
            const auto boundary = multipartBoundary(contentType);
            if (!boundary)
                throw MultipartError("the answer is " +
                                     (contentType.empty() ? std::string("of no type")
                                                          : printableText(contentType, 80)) +
                                     ", not multipart/related DICOM instances");
            // The value -1 stays when the server declares no length, and it passes the check. The
            // reader is given the same limits for what actually arrives.
            curl_off_t length = -1;
            curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > body->limits.maxTotalBytes)
                throw MultipartError("the answer declares " + std::to_string(length) +
                                     " bytes, more than the " +
                                     std::to_string(body->limits.maxTotalBytes) + " allowed");
            body->reader = std::make_unique<MultipartReader>(*boundary, *body->sink, body->limits);
        }
        body->reader->feed({reinterpret_cast<const std::uint8_t*>(data), bytes});
    } catch (const std::exception& error) {
        body->transfer->failure = error.what();
        return 0;
    }
    return bytes;
}

} // namespace

// True for a plain http address that carries a login by any route: a user or token in the
// settings, or a user written into the address.
bool sendsLoginInTheClear(const ServerSettings& settings) {
    return startsWithIgnoringCase(settings.url, "http:") &&
           (!settings.user.empty() || !settings.token.empty() ||
            !splitLogin(settings.url).user.empty());
}

// The login is split off the address, and trailing slashes are removed so that paths appended as
// "/studies..." never give "//".
DicomWebClient::DicomWebClient(ServerSettings settings, const std::atomic<bool>* cancel)
    : settings_(std::move(settings)), cancel_(cancel) {
    // A login written into the address is sent as one given apart, and named nowhere.
    AddressLogin split = splitLogin(settings_.url);
    settings_.url = std::move(split.address);
    // A login written in the address is used only when no user or token is given apart; otherwise
    // it is dropped.
    if (!split.user.empty() && settings_.user.empty() && settings_.token.empty()) {
        settings_.user = std::move(split.user);
        settings_.password = std::move(split.password);
    }
    while (!settings_.url.empty() && settings_.url.back() == '/') settings_.url.pop_back();
}

// Each call makes its own handle and Transfer, so calls share no curl state. It is bounded by
// searchSeconds and maxSearchBytes.
std::string DicomWebClient::get(const std::string& address) const {
    const CurlHandle curl = newHandle();
    Transfer transfer(settings_, cancel_, settings_.searchSeconds);
    TextBody body{&transfer, {}};
    const CurlList headers(curl_slist_append(nullptr, "Accept: application/dicom+json"));
    prepare(curl.get(), address, transfer, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collectText);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    perform(curl.get(), transfer);
    // PS3.18 8.3.3.1: no match may be answered 204 No Content, which is an empty list.
    if (body.text.find_first_not_of(" \t\r\n") == std::string::npos) return "[]";
    return std::move(body.text);
}

std::vector<StudyRecord> DicomWebClient::searchStudies(const StudyQuery& query) const {
    // limit comes first so that every later key can be added with "&". The includefield tags are
    // asked for on top of what the server returns by default.
    std::string address = settings_.url + "/studies?limit=" + std::to_string(query.limit) +
                          "&includefield=00081030&includefield=00080061" +
                          "&includefield=00201206&includefield=00201208";
    // Empty fields add nothing, so a query with no fields asks for every study up to the limit.
    const auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) address += std::string("&") + key + "=" + escaped(value);
    };
    add("PatientName", query.patientName);
    add("PatientID", query.patientId);
    add("ModalitiesInStudy", query.modality);
    add("AccessionNumber", query.accession);
    // Equal dates give an exact match, and different ones a range "from-to". One of them empty
    // gives an open range; for example, dateTo D alone becomes "-D".
    if (!query.dateFrom.empty() || !query.dateTo.empty())
        add("StudyDate",
            query.dateFrom == query.dateTo ? query.dateFrom : query.dateFrom + "-" + query.dateTo);
    auto studies = readStudyRecords(get(address));
    if (!studies)
        throw DicomWebError("DICOMweb server " + serverName(settings_.url) +
                            ": the search answer is not a DICOM JSON list");
    return std::move(*studies);
}

std::vector<SeriesRecord> DicomWebClient::searchSeries(const std::string& studyUid) const {
    // The UID is checked before it goes into the path, as it is not escaped.
    if (!isUid(studyUid)) throw DicomWebError("not a Study Instance UID: " + studyUid);
    auto series = readSeriesRecords(
        get(settings_.url + "/studies/" + studyUid +
            "/series?includefield=0008103E&includefield=00200011&includefield=00201209"));
    if (!series)
        throw DicomWebError("DICOMweb server " + serverName(settings_.url) +
                            ": the search answer is not a DICOM JSON list");
    return std::move(*series);
}

// This gives nothing, rather than throwing, for an invalid UID, an answer that is not a list, or
// no matching series with a positive count. The request itself can still throw.
std::optional<std::int64_t>
DicomWebClient::seriesInstanceCount(const std::string& studyUid,
                                    const std::string& seriesUid) const {
    if (!isUid(studyUid) || !isUid(seriesUid)) return std::nullopt;
    const auto series =
        readSeriesRecords(get(settings_.url + "/studies/" + studyUid +
                              "/series?SeriesInstanceUID=" + seriesUid + "&includefield=00201209"));
    if (!series) return std::nullopt;
    // The server's filter is checked again here, so only an entry carrying this series UID counts.
    for (const SeriesRecord& each : *series)
        if (each.seriesUid == seriesUid && each.instanceCount > 0) return each.instanceCount;
    return std::nullopt;
}

void DicomWebClient::retrieveSeries(const std::string& studyUid, const std::string& seriesUid,
                                    MultipartSink& sink, const MultipartLimits& limits,
                                    const std::function<void(std::int64_t)>& progress) const {
    if (!isUid(studyUid) || !isUid(seriesUid))
        throw DicomWebError("not a study and series UID: " + studyUid + ", " + seriesUid);
    const CurlHandle curl = newHandle();
    // The retrieval is bounded by retrievalSeconds, and progress receives the bytes of body
    // received so far.
    Transfer transfer(settings_, cancel_, settings_.retrievalSeconds, progress);
    MultipartBody body{curl.get(), &transfer, &sink, limits, nullptr};
    // transfer-syntax=* accepts instances in any transfer syntax, so the server need not transcode
    // them.
    const CurlList headers(curl_slist_append(
        nullptr, "Accept: multipart/related; type=\"application/dicom\"; transfer-syntax=*"));
    prepare(curl.get(), seriesAddress({settings_.url, studyUid, seriesUid, {}, {}}), transfer,
            headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, readMultipart);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    perform(curl.get(), transfer);
    try {
        // finish runs only after perform succeeded, and its MultipartError is reworded with the
        // server's name like every other failure.
        if (!body.reader) throw MultipartError("the answer is empty");
        body.reader->finish();
    } catch (const MultipartError& error) {
        throw DicomWebError("DICOMweb server " + serverName(settings_.url) + ": " + error.what());
    }
}
