// The DICOMweb client's readers on their own: series addresses, the multipart reader, QIDO-RS
// answers, the file meta group of a part, and the instance cache.
#include "DicomPart.h"
#include "InstanceCache.h"
#include "Multipart.h"
#include "NetFixtures.h"
#include "QidoJson.h"
#include "SeriesUrl.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(SeriesUrl, TakesWadoSeriesAddressesAndNothingElse) {
    const auto url =
        parseSeriesUrl("https://pacs.example:8443/dicom-web/studies/1.2.3/series/1.2.3.4/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->root, "https://pacs.example:8443/dicom-web");
    EXPECT_EQ(url->study, "1.2.3");
    EXPECT_EQ(url->series, "1.2.3.4");
    EXPECT_EQ(seriesAddress(*url),
              "https://pacs.example:8443/dicom-web/studies/1.2.3/series/1.2.3.4");
    for (const char* refused :
         {"ftp://host/studies/1/series/2", "http:///studies/1/series/2", "http://host/studies/1",
          "http://host/studies/1/series/../../etc", "http://host/studies/1/series/2?x=1",
          "http://host/studies/1/series/2/instances/3", "/tmp/studies/1/series/2",
          "http://host/studies//series/2"})
        EXPECT_FALSE(parseSeriesUrl(refused)) << refused;
    EXPECT_EQ(serverName("http://alice:secret@pacs:8042/dicom-web/studies/1"), "http://pacs:8042");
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
    for (const char* series : {"1.1", "1.2", "1.3"}) {
        const fs::path temporary = cache.temporaryFile();
        EXPECT_EQ(temporary.parent_path().filename(), "incoming");
        writeBytes(temporary, 1000);
        const fs::path kept = cache.keep(temporary, series, "9.9");
        EXPECT_EQ(kept, cache.root() / "series" / series / "9.9.dcm");
        EXPECT_FALSE(fs::exists(temporary));
        cache.markComplete(series);
        // File times have a fine grain, but not every file system's: step past it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fs::status(cache.root()).permissions() & fs::perms::all, fs::perms::owner_all);
    cache.seriesFolder("1.1"); // used again: 1.2 is now the oldest
    cache.trim("1.3");
    EXPECT_FALSE(cache.isComplete("1.2"));
    EXPECT_FALSE(fs::exists(cache.root() / "series" / "1.2"));
    EXPECT_TRUE(cache.isComplete("1.1"));
    EXPECT_EQ(cache.files("1.3").size(), 1U);
    // A temporary file a process left a day ago goes; one being written stays.
    const fs::path left = cache.temporaryFile();
    const fs::path writing = cache.temporaryFile();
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

} // namespace
