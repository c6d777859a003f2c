// The DICOMweb client's readers on their own: series addresses, the multipart reader, QIDO-RS
// answers, the file meta group of a part, and the instance cache.
#include "Corpus.h"
#include "DicomPart.h"
#include "InstanceCache.h"
#include "InstanceSeries.h"
#include "Multipart.h"
#include "NetFixtures.h"
#include "QidoJson.h"
#include "SeriesUrl.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

TEST(SeriesUrl, TakesWadoSeriesAddressesAndNothingElse) {
    // A login written into the address is the series' login, and no part of its root.
    const std::vector<SeriesUrl> parsed = {
        {"https://pacs.example:8443/dicom-web", "1.2.3", "1.2.3.4", "", ""},
        {"http://pacs:8042/dicom-web", "1", "2", "alice", "se:cr@et%zz"}};
    const char* addresses[] = {
        "https://pacs.example:8443/dicom-web/studies/1.2.3/series/1.2.3.4/",
        "http://alice:se%3Acr%40et%zz@pacs:8042/dicom-web/studies/1/series/2"};
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const auto url = parseSeriesUrl(addresses[i]);
        ASSERT_TRUE(url) << addresses[i];
        EXPECT_EQ(std::tie(url->root, url->study, url->series, url->user, url->password),
                  std::tie(parsed[i].root, parsed[i].study, parsed[i].series, parsed[i].user,
                           parsed[i].password));
    }
    EXPECT_EQ(seriesAddress(parsed[0]),
              "https://pacs.example:8443/dicom-web/studies/1.2.3/series/1.2.3.4");
    for (const char* refused :
         {"ftp://host/studies/1/series/2", "http:///studies/1/series/2", "http://host/studies/1",
          "http://host/studies/1/series/../../etc", "http://host/studies/1/series/2?x=1",
          "http://host/studies/1/series/2/instances/3", "/tmp/studies/1/series/2",
          "http://host/studies//series/2"})
        EXPECT_FALSE(parseSeriesUrl(refused)) << refused;
    EXPECT_EQ(serverName("http://alice:secret@pacs:8042/dicom-web/studies/1"), "http://pacs:8042");
    // Messages repeat neither a login nor control characters.
    EXPECT_EQ(notASeriesAddress("http://alice:secret@pacs/x\x1b[2J"),
              "Not a DICOMweb series address (http(s)://HOST/.../studies/UID/series/UID): "
              "http://pacs/x?[2J");
    EXPECT_EQ(serverName("http://pa\x07"
                         "cs:80/x"),
              "http://pa?cs:80");
    EXPECT_TRUE(looksLikeUrl("HTTPS://x"));
    EXPECT_FALSE(looksLikeUrl("series/http"));
}

// Collects the parts as the cache writer would receive them.
struct Recorder : MultipartSink {
    std::vector<std::string> parts;
    std::vector<PartHeaders> headers;
    bool open = false;
    void beginPart(const PartHeaders& h) override {
        EXPECT_FALSE(open);
        headers.push_back(h);
        parts.emplace_back();
        open = true;
    }
    void partData(std::span<const std::uint8_t> bytes) override {
        ASSERT_TRUE(open);
        parts.back().append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void endPart() override { open = false; }
};

void feedText(MultipartReader& reader, std::string_view text) {
    reader.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Multipart, ReadsThePartsHoweverTheBytesAreSplit) {
    // A part holding what almost looks like a boundary, an empty part, a preamble and epilogue.
    const std::vector<std::string> parts = {"--abc x\r\n--ab", "", std::string("\0\r\n-", 4)};
    const std::string body = "preamble\r\n" + multipartBody("abc", parts) + "epilogue";
    for (std::size_t split = 0; split <= body.size(); ++split) {
        Recorder recorder;
        MultipartReader reader("abc", recorder);
        feedText(reader, std::string_view(body).substr(0, split));
        feedText(reader, std::string_view(body).substr(split));
        reader.finish();
        ASSERT_EQ(recorder.parts, parts) << "split at " << split;
        EXPECT_EQ(headerValue(recorder.headers[0], "content-type"), "application/dicom");
    }
    // One byte at a time.
    Recorder recorder;
    MultipartReader reader("abc", recorder);
    for (const char c : body) feedText(reader, std::string_view(&c, 1));
    reader.finish();
    EXPECT_EQ(recorder.parts, parts);
    EXPECT_EQ(reader.partsDone(), 3);
}

TEST(Multipart, RefusesBodiesThatBreakTheFormatOrABound) {
    MultipartLimits small;
    small.maxPartBytes = 100;
    small.maxParts = 2;
    small.maxHeaderBytes = 200;
    small.maxPreambleBytes = 300;
    small.maxTotalBytes = 5000;
    struct Case {
        const char* what;
        std::string body;
        std::string message; // a part of the error's text
    };
    const std::vector<Case> cases = {
        {"truncated in a part", "--abc\r\n\r\nhalf a part", "truncated"},
        {"truncated after a boundary", "--abc\r\n\r\none\r\n--abc", "truncated"},
        {"wrong boundary", multipartBody("xyz", {"one"}), "no part"},
        {"wrong boundary, long", multipartBody("xyz", {std::string(400, 'x')}), "no boundary"},
        {"boundary never comes", "--abc\r\n\r\n" + std::string(500, 'x'), "larger than 100"},
        {"too many parts", multipartBody("abc", {"1", "2", "3"}), "more parts than the 2"},
        {"huge Content-Length", "--abc\r\nContent-Length: 1000000000000\r\n\r\nx", "1000000000000"},
        {"bad Content-Length", "--abc\r\nContent-Length: -5\r\n\r\nx", "declares a length"},
        {"endless headers", "--abc\r\n" + std::string(300, 'h'), "headers of part 1"},
        {"text after a boundary", "--abc junk\r\n\r\n", "followed by other text"},
        {"too large in all", std::string(6000, '-'), "larger than 5000"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        MultipartReader reader("abc", recorder, small);
        try {
            feedText(reader, c.body);
            reader.finish();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const MultipartError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

TEST(Multipart, FindsTheBoundaryOfAContentType) {
    EXPECT_EQ(multipartBoundary("multipart/related; type=\"application/dicom\"; boundary=abc-1"),
              "abc-1");
    EXPECT_EQ(multipartBoundary("Multipart/Related;Boundary=\"a b:c\";type=x"), "a b:c");
    EXPECT_FALSE(multipartBoundary("application/dicom; boundary=abc"));
    EXPECT_FALSE(multipartBoundary("multipart/related; type=x"));
    EXPECT_FALSE(multipartBoundary("multipart/related; myboundary=abc"));
    EXPECT_FALSE(multipartBoundary("multipart/related; boundary=" + std::string(71, 'a')));
    EXPECT_FALSE(multipartBoundary("multipart/related; boundary=\"unclosed"));
    EXPECT_FALSE(multipartBoundary("multipart/related; boundary=a\x01z"));
}

TEST(QidoJson, ReadsStudiesAndSeriesAsArchivesWriteThem) {
    const auto studies = readStudyRecords(R"([
      {"0020000D": {"vr": "UI", "Value": ["1.2.3"]},
       "00100010": {"vr": "PN", "Value": [{"Alphabetic": "Doe^Jane"}]},
       "00100020": {"vr": "LO", "Value": ["ID7"]},
       "00080020": {"vr": "DA", "Value": ["20200115"]},
       "00080061": {"vr": "CS", "Value": ["CT", "MR"]},
       "00201206": {"vr": "IS", "Value": [2]},
       "00201208": {"vr": "IS", "Value": ["12"]}},
      {"0020000D": {"vr": "UI", "Value": ["../../etc"]}},
      {"00100010": {"vr": "PN"}},
      7,
      {"0020000D": {"vr": "UI", "Value": ["4.5"]}, "00100010": {"vr": "PN", "Value": [null]},
       "00201206": {"vr": "IS", "Value": [-3]}}
    ])");
    ASSERT_TRUE(studies);
    ASSERT_EQ(studies->size(), 2U);
    EXPECT_EQ((*studies)[0].patientName, "Doe^Jane");
    EXPECT_EQ((*studies)[0].modalities, "CT\\MR");
    EXPECT_EQ((*studies)[0].seriesCount, 2);
    EXPECT_EQ((*studies)[0].instanceCount, 12);
    EXPECT_EQ((*studies)[1].studyUid, "4.5");
    EXPECT_EQ((*studies)[1].seriesCount, 0);

    const auto series = readSeriesRecords(R"([{"0020000E": {"vr": "UI", "Value": ["1.2.3.4"]},
      "00080060": {"vr": "CS", "Value": ["CT"]}, "00200011": {"vr": "IS", "Value": [3]},
      "00201209": {"vr": "IS", "Value": [200]}}])");
    ASSERT_TRUE(series);
    ASSERT_EQ(series->size(), 1U);
    EXPECT_EQ((*series)[0].instanceCount, 200);
    EXPECT_EQ((*series)[0].number, 3);

    for (const char* refused : {"", "{}", "[", "null", "\"text\"", "[1,2"})
        EXPECT_FALSE(readStudyRecords(refused)) << refused;
    EXPECT_EQ(readSeriesRecords("[]")->size(), 0U);
}

TEST(DicomPart, NamesTheInstanceOfAFileOnlyWhenItIsOne) {
    FixtureSlice slice;
    slice.instanceUid = "1.2.826.0.1.3680043.10.1124.1.1.10";
    const std::vector<std::uint8_t> file = fixtureFile(slice);
    EXPECT_EQ(mediaStorageInstanceUid(file), slice.instanceUid);
    // Cut inside the meta group, not DICOM, or naming a path instead of a UID.
    EXPECT_FALSE(mediaStorageInstanceUid(std::span(file).first(150)));
    std::vector<std::uint8_t> text(400, 'x');
    EXPECT_FALSE(mediaStorageInstanceUid(text));
    slice.instanceUid = "../../x";
    EXPECT_FALSE(mediaStorageInstanceUid(fixtureFile(slice)));
}

void writeBytes(const fs::path& path, std::size_t count) {
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TEST(InstanceCache, KeepsWholeFilesAndDropsTheLeastRecentlyUsedSeries) {
    const TemporaryFolder folder;
    const InstanceCache cache(folder.path() / "cache", 2500);
    const std::string bytes(1000, 'x');
    for (const char* series : {"1.1", "1.2", "1.3"}) {
        IncomingFile file = cache.incoming();
        file.write(bytesOf(bytes));
        EXPECT_EQ(fs::file_size(file.readableName()), 1000U) << "readable while written";
        const fs::path kept = cache.keep(file, series, "9.9");
        EXPECT_EQ(kept, cache.root() / "series" / series / "9.9.dcm");
        EXPECT_EQ(fs::file_size(kept), 1000U);
        EXPECT_TRUE(fs::is_empty(cache.root() / "incoming"));
        cache.markComplete(series);
        // File times have a fine grain, but not every file system's: step past it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fs::status(cache.root()).permissions() & fs::perms::all, fs::perms::owner_all);
    {
        IncomingFile dropped = cache.incoming();
        dropped.write(bytesOf(bytes));
    }
    EXPECT_TRUE(fs::is_empty(cache.root() / "incoming")) << "a file never kept is left";
    cache.seriesFolder("1.1"); // used again: 1.2 is now the oldest
    cache.trim("1.3");
    EXPECT_FALSE(cache.isComplete("1.2"));
    EXPECT_FALSE(fs::exists(cache.root() / "series" / "1.2"));
    EXPECT_TRUE(cache.isComplete("1.1"));
    EXPECT_EQ(cache.files("1.3").size(), 1U);
    // A named file a process left a day ago goes; one being written stays.
    const fs::path left = cache.root() / "incoming" / "left.part";
    const fs::path writing = cache.root() / "incoming" / "writing.part";
    writeBytes(left, 10);
    writeBytes(writing, 10);
    fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(25));
    cache.trim("1.3");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(writing));
    // The series being shown stays even when it alone is over the limit.
    const InstanceCache tiny(folder.path() / "cache", 10);
    tiny.trim("1.3");
    EXPECT_TRUE(tiny.isComplete("1.3"));
    EXPECT_FALSE(tiny.isComplete("1.1"));
}

// A series is its server's: the same UIDs elsewhere are another folder; the letter case of
// the scheme and host and a login in the address change nothing.
TEST(InstanceCache, KeysASeriesByServerStudyAndSeries) {
    const auto key = [](const std::string& root, const std::string& study = "1.2",
                        const std::string& series = "1.2.3") {
        return InstanceCache::seriesKey({root, study, series, {}, {}});
    };
    const std::string pacs = key("http://pacs:8042/dicom-web");
    EXPECT_EQ(pacs.size(), 16U + 1 + 3 + 1 + 5);
    EXPECT_TRUE(pacs.ends_with("_1.2_1.2.3"));
    EXPECT_EQ(key("HTTP://PACS:8042/dicom-web"), pacs);
    EXPECT_EQ(key("http://alice:pw@pacs:8042/dicom-web"), pacs);
    for (const std::string& other :
         {key("http://pacs:8043/dicom-web"), key("https://pacs:8042/dicom-web"),
          key("http://pacs:8042/other"), key("http://pacs:8042/dicom-web", "1.3"),
          key("http://pacs:8042/dicom-web", "1.2", "1.2.4")})
        EXPECT_NE(other, pacs);
}

// Without a home the cache goes to the runtime folder, else nowhere: never to a shared folder.
// No folder of the cache is followed through a link, nor a file listed through one.
TEST(InstanceCache, StaysInTheUsersOwnFoldersAndFollowsNoLink) {
    const TemporaryFolder folder;
    const auto rootWith = [](const char* home, const char* runtime) {
        for (const auto& [name, value] :
             {std::pair("HOME", home), std::pair("XDG_RUNTIME_DIR", runtime)}) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        return InstanceCache::defaultRoot();
    };
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const std::string savedCacheHome = cacheHome != nullptr ? cacheHome : "";
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(rootWith("/home/u", "/run/user/7"), fs::path("/home/u/.cache/di-browser/dicomweb"));
    EXPECT_EQ(rootWith(nullptr, "/run/user/7"), fs::path("/run/user/7/di-browser/dicomweb"));
    EXPECT_EQ(rootWith("", "/run/user/7"), fs::path("/run/user/7/di-browser/dicomweb"));
    try {
        rootWith(nullptr, nullptr);
        ADD_FAILURE() << "a cache without a home";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "No folder for the DICOMweb cache: HOME, "
                                             "XDG_CACHE_HOME and XDG_RUNTIME_DIR are unset");
    }
    setenv("HOME", home.c_str(), 1);
    if (!savedCacheHome.empty()) setenv("XDG_CACHE_HOME", savedCacheHome.c_str(), 1);

    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere / "series" / "k");
    writeBytes(elsewhere / "series" / "k" / "1.dcm", 10);
    fs::create_directories(folder.path() / "linked");
    fs::create_directory_symlink(elsewhere, folder.path() / "linked" / "cache");
    fs::create_directories(folder.path() / "inner" / "series");
    fs::create_directory_symlink(elsewhere / "series" / "k",
                                 folder.path() / "inner" / "series" / "k");
    for (const fs::path& root : {folder.path() / "linked" / "cache", folder.path() / "inner"}) {
        const InstanceCache cache(root, InstanceCache::defaultLimitBytes);
        EXPECT_THROW(cache.seriesFolder("k"), std::runtime_error) << root;
        EXPECT_TRUE(cache.files("k").empty()) << root;
        cache.markComplete("k");
        EXPECT_FALSE(cache.isComplete("k")) << root;
    }
    const InstanceCache cache(folder.path() / "plain", InstanceCache::defaultLimitBytes);
    cache.seriesFolder("k");
    fs::create_symlink(elsewhere / "series" / "k" / "1.dcm", cache.seriesPath("k") / "2.dcm");
    EXPECT_TRUE(cache.files("k").empty());
    EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all,
              fs::status(folder.path()).permissions() & fs::perms::all)
        << "a linked folder's permissions were changed";
}

std::optional<std::string> seriesOfFile(const fs::path& path) {
    return readSeriesInstanceUid(readWholeFile(path));
}

// The series a part names, whatever its encoding: the client keeps a part only in its own.
TEST(InstanceSeries, ReadsTheSeriesOfEveryEncoding) {
    FixtureSlice slice;
    slice.instanceUid = "1.2.826.0.1.3680043.10.1124.1.1.10";
    const std::vector<std::uint8_t> file = fixtureFile(slice);
    EXPECT_EQ(readSeriesInstanceUid(file), slice.seriesUid);
    EXPECT_FALSE(readSeriesInstanceUid(std::span(file).first(300))) << "cut before the series";
    const std::string pacs = std::string(DIB_TEST_DATA) + "/pacs/";
    const std::string deflated = pacs + "deflated/deflated.dcm";
    EXPECT_EQ(seriesOfFile(deflated), "1.2.826.0.1.3680043.10.1124.3.1");
    EXPECT_EQ(seriesOfFile(pacs + "compressed_1.dcm"), "1.2.826.0.1.3680043.10.1124.2.1");
    std::vector<std::uint8_t> text(400, 'x');
    EXPECT_FALSE(readSeriesInstanceUid(text));
    DIB_REQUIRE_CORPUS();
    for (const char* name : {"MR_small_implicit.dcm", "MR_small_bigendian.dcm",
                             "ExplVR_LitEndNoMeta.dcm", "ExplVR_BigEndNoMeta.dcm"}) {
        const fs::path path = *corpusFolder() / "dicom" / name;
        EXPECT_TRUE(seriesOfFile(path).has_value()) << name;
    }
    EXPECT_EQ(seriesOfFile(*corpusFolder() / "dicom" / "MR_small_implicit.dcm"),
              "1.3.6.1.4.1.5962.1.3.4.1.20040826185059.5457");
}

} // namespace
