#pragma once
// di_export's side of DICOMweb: a series address (http(s)://HOST/ROOT/studies/UID/series/UID) is
// retrieved into the user's cache, and the series then opens from its folder as a local one.
// Credentials come from the address (http://USER:PASSWORD@HOST/...) or the environment:
// DIB_DICOMWEB_USER and DIB_DICOMWEB_PASSWORD for HTTP basic authentication, or
// DIB_DICOMWEB_TOKEN for a bearer token. Over plain http they travel unencrypted, so they go only
// to a server that DIB_DICOMWEB_PLAIN_HTTP names (servers as scheme://host[:port], separated by
// spaces): the user's acceptance, given once for a script.
#include <optional>
#include <string>

struct RetrievedSeries {
    std::string firstSlice; // the file its series opens from
    bool complete = false;  // false: the message told what failed; what came whole is shown
};

// Nothing when no slice came (the message says why).
std::optional<RetrievedSeries> retrieveSeriesAddress(const std::string& address);
