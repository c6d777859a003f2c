/*
 * Parses multipart bodies as they arrive: feed appends bytes to pending_ and runs step until a
 * state needs more input, each state consuming what it recognised from the front of pending_. The
 * states go preamble, afterDelimiter, then headers and body for each part, back to afterDelimiter
 * at every boundary, and closed at the final "--". Part bytes reach the sink as soon as they are
 * known not to begin a delimiter, so pending_ holds only a possible partial delimiter, an
 * unfinished header block or the unsearched preamble, each bounded by MultipartLimits.
 */
#include "Multipart.h"

#include "AsciiText.h"

#include <algorithm>
#include <charconv>

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// RFC 2046 5.1.1: a boundary is 1 to 70 characters of a restricted set.
bool validBoundary(std::string_view boundary) {
    // Besides letters and digits these may appear; a space may stand inside a boundary but not at
    // its end, which the check on back() enforces.
    constexpr std::string_view allowed = "'()+_,-./:=? ";
    return !boundary.empty() && boundary.size() <= 70 && boundary.back() != ' ' &&
           std::all_of(boundary.begin(), boundary.end(), [&](char c) {
               return isAsciiAlphanumeric(c) || allowed.find(c) != std::string_view::npos;
           });
}

// Each CRLF-ended line becomes a lower-cased name and a trimmed value, split at the first colon so
// that values holding colons keep them; lines without a colon are dropped, and repeated names are
// all kept in order.
PartHeaders parseHeaders(std::string_view block) {
    PartHeaders headers;
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.emplace_back(lowerCaseText(trimmed(line.substr(0, colon))),
                             std::string(trimmed(line.substr(colon + 1))));
    }
    return headers;
}

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    // Positions found in the lowered copy are used on contentType itself, so names match in any
    // case while the boundary keeps its own.
    const std::string lower = lowerCaseText(contentType);
    if (!lower.starts_with("multipart/")) return std::nullopt;
    std::size_t at = 0;
    // A hit counts only when it starts a parameter and is followed, after spaces, by '='. For
    // "multipart/related; xboundary=1; boundary=Ab" the first hit follows 'x' and is skipped, and
    // the second yields "Ab".
    while ((at = lower.find("boundary", at)) != std::string::npos) {
        const bool startsParameter =
            at > 0 && (lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t');
        std::size_t value = at + 8;
        while (value < lower.size() && lower[value] == ' ') ++value;
        // Moving past the word before the checks keeps a rejected hit from being found again.
        at += 8;
        if (!startsParameter || value >= lower.size() || lower[value] != '=') continue;
        ++value;
        while (value < lower.size() && lower[value] == ' ') ++value;
        std::string_view rest = contentType.substr(value);
        std::string boundary;
        if (rest.starts_with('"')) {
            const std::size_t close = rest.find('"', 1);
            // An unclosed quote gives no boundary rather than one running to the end of the text.
            if (close == std::string_view::npos) return std::nullopt;
            boundary = rest.substr(1, close - 1);
        } else {
            boundary = trimmed(rest.substr(0, rest.find(';')));
        }
        if (!validBoundary(boundary)) return std::nullopt;
        return boundary;
    }
    return std::nullopt;
}

std::optional<std::string> headerValue(const PartHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

// Every boundary after the first must follow a CRLF, which thus belongs to the delimiter and not
// to the part before it.
MultipartReader::MultipartReader(std::string boundary, MultipartSink& sink, MultipartLimits limits)
    : delimiter_("\r\n--" + boundary), sink_(sink), limits_(limits) {}

void MultipartReader::feed(std::span<const std::uint8_t> bytes) {
    if (state_ == State::closed) return; // the epilogue means nothing
    // The bound is checked on the running total before the bytes are stored, so an oversized chunk
    // is refused whole.
    totalBytes_ += static_cast<std::int64_t>(bytes.size());
    if (totalBytes_ > limits_.maxTotalBytes)
        throw MultipartError("the answer is larger than " + std::to_string(limits_.maxTotalBytes) +
                             " bytes");
    pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Steps run until one needs more bytes or the closing boundary is read; bytes fed after that
    // are dropped.
    while (state_ != State::closed && step()) {
    }
}

void MultipartReader::finish() {
    if (state_ == State::closed) return;
    if (state_ == State::preamble)
        throw MultipartError("the answer holds no part (its boundary never comes)");
    // Stopped right after a boundary, the part that boundary was to open is the one named.
    throw MultipartError("the answer ends in the middle of part " +
                         std::to_string(partsBegun_ + (state_ == State::afterDelimiter)) +
                         " (truncated)");
}

// One step of the reading; false when more bytes are needed.
bool MultipartReader::step() {
    switch (state_) {
    case State::preamble:
        return readPreamble();
    case State::afterDelimiter:
        return readAfterDelimiter();
    case State::headers:
        return readHeaders();
    case State::body:
        return readBody();
    case State::closed:
        break;
    }
    return false;
}

// The first boundary may open the body (without the CRLF before it) or follow a preamble.
bool MultipartReader::readPreamble() {
    // The delimiter without its leading CRLF, for a boundary at the very start of the body.
    const std::string_view first = std::string_view(delimiter_).substr(2);
    if (pending_.size() >= first.size() && pending_.starts_with(first)) {
        consume(first.size());
        state_ = State::afterDelimiter;
        return true;
    }
    // Otherwise the boundary must follow a CRLF; everything before it is preamble and is
    // discarded.
    if (const std::size_t at = pending_.find(delimiter_); at != std::string::npos) {
        consume(at + delimiter_.size());
        state_ = State::afterDelimiter;
        return true;
    }
    if (pending_.size() > limits_.maxPreambleBytes)
        throw MultipartError("no boundary in the first " +
                             std::to_string(limits_.maxPreambleBytes) + " bytes of the answer");
    return false;
}

// After a boundary: "--" closes the body; otherwise optional white space and CRLF open a part.
bool MultipartReader::readAfterDelimiter() {
    if (pending_.size() < 2) return false;
    if (pending_.starts_with("--")) {
        state_ = State::closed;
        pending_.clear();
        return false;
    }
    const std::size_t lineEnd = pending_.find("\r\n");
    if (lineEnd == std::string::npos) {
        if (pending_.size() > 1000) throw MultipartError("a boundary line does not end");
        return false;
    }
    // Only blanks may stand between the boundary and its CRLF.
    if (!trimmed(std::string_view(pending_).substr(0, lineEnd)).empty())
        throw MultipartError("a boundary line is followed by other text");
    consume(lineEnd + 2);
    state_ = State::headers;
    return true;
}

bool MultipartReader::readHeaders() {
    std::size_t end = 0;
    std::size_t skip = 2;
    // A part without headers begins with the empty line at once, which is then consumed alone.
    if (!pending_.starts_with("\r\n")) {
        end = pending_.find("\r\n\r\n");
        skip = 4;
    }
    const bool complete = pending_.size() >= 2 && end != std::string::npos;
    // An unfinished block is bounded by what has arrived, so endless headers are refused before
    // their end comes.
    if ((complete ? end : pending_.size()) > limits_.maxHeaderBytes)
        throw MultipartError("the headers of part " + std::to_string(partsBegun_ + 1) +
                             " are longer than " + std::to_string(limits_.maxHeaderBytes) +
                             " bytes");
    if (!complete) return false;
    const PartHeaders headers = parseHeaders(std::string_view(pending_).substr(0, end));
    consume(end + skip);
    // Counting a part when its headers end lets the bound stop a body of many empty parts.
    if (++partsBegun_ > limits_.maxParts)
        throw MultipartError("the answer holds more parts than the " +
                             std::to_string(limits_.maxParts) + " expected");
    // A declared length is only checked for being a whole non-negative number within maxPartBytes:
    // "12kb" or "-1" stops the reading, while a valid one still lets the part run to the next
    // delimiter.
    if (const auto length = headerValue(headers, "content-length")) {
        std::int64_t declared = -1;
        const auto [stop, error] =
            std::from_chars(length->data(), length->data() + length->size(), declared);
        if (error != std::errc{} || stop != length->data() + length->size() || declared < 0)
            throw MultipartError(
                "part " + std::to_string(partsBegun_) +
                " declares a length that is no number of bytes: " + printableText(*length, 40));
        if (declared > limits_.maxPartBytes)
            throw MultipartError("part " + std::to_string(partsBegun_) + " declares a length of " +
                                 *length + " bytes, more than the " +
                                 std::to_string(limits_.maxPartBytes) + " allowed");
    }
    partBytes_ = 0;
    sink_.beginPart(headers);
    state_ = State::body;
    return true;
}

// The part runs to the next delimiter; all but the bytes that may begin one are handed on.
bool MultipartReader::readBody() {
    const std::size_t at = pending_.find(delimiter_);
    if (at == std::string::npos) {
        // The last delimiter.size() - 1 bytes are held back, as they may begin a delimiter split
        // across feeds. With the boundary "XYZ" the delimiter is 7 bytes, so of 100 unmatched
        // bytes 94 are handed on and 6 kept.
        if (pending_.size() >= delimiter_.size()) hand(pending_.size() - (delimiter_.size() - 1));
        return false;
    }
    hand(at);
    consume(delimiter_.size());
    sink_.endPart();
    ++partsDone_;
    state_ = State::afterDelimiter;
    return true;
}

// The span handed to the sink points into pending_, so the bytes are consumed only after the sink
// returns; the part bound is checked before the sink sees them.
void MultipartReader::hand(std::size_t count) {
    if (count == 0) return;
    partBytes_ += static_cast<std::int64_t>(count);
    if (partBytes_ > limits_.maxPartBytes)
        throw MultipartError("part " + std::to_string(partsBegun_) + " is larger than " +
                             std::to_string(limits_.maxPartBytes) +
                             " bytes (its closing boundary does not come)");
    sink_.partData({reinterpret_cast<const std::uint8_t*>(pending_.data()), count});
    consume(count);
}
