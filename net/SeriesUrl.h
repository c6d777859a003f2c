#pragma once
// The address of a series on a DICOMweb server, as WADO-RS names it (PS3.18 10.4):
//   http(s)://HOST[:PORT]/ROOT/studies/STUDY/series/SERIES
// The root is what QIDO-RS and WADO-RS paths hang from; the UIDs are checked to be UIDs, as
// they also name folders and files of the cache.
#include <optional>
#include <string>
#include <string_view>

struct SeriesUrl {
    std::string root; // scheme, host, port and path up to "/studies", without a closing '/'
    std::string study;
    std::string series;
    // A login written into the address (http://USER:PASSWORD@HOST/...), percent-decoded; the
    // root never holds it.
    std::string user;
    std::string password;
};

// An address without the login written into it (USER:PASSWORD@ before the host), and that
// login percent-decoded; empty when it holds none.
struct AddressLogin {
    std::string address;
    std::string user;
    std::string password;
};
AddressLogin splitLogin(std::string_view url);
// True for text that starts as an http or https address (in any case).
bool looksLikeUrl(std::string_view text);
// The series address in url; nothing when it is not one.
std::optional<SeriesUrl> parseSeriesUrl(std::string_view url);
// The WADO-RS address of the series.
std::string seriesAddress(const SeriesUrl& url);
// scheme://host[:port] of an address, without any user name or password written into it and
// printable: what messages name the server by.
std::string serverName(std::string_view url);
// The address as a message may show it: without a login written into it, printable.
std::string shownAddress(std::string_view url);
// The message for text given as a series address that is none.
std::string notASeriesAddress(std::string_view text);
// A DICOM UID (PS3.5 9.1): 1 to 64 characters, digits and dots.
bool isUid(std::string_view text);
