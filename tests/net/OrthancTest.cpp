// Search and retrieval against a real DICOMweb server: Orthanc, started on the loopback and
// filled with a multi-file series, a second series of the same study and a JPEG-lossless series
// of another study. What comes back must equal what was stored, slice for slice.
#include "ChildProcess.h"
#include "DicomWebClient.h"
#include "InstanceSeries.h"
#include "MappedFile.h"
#include "NetFixtures.h"
#include "OrthancServer.h"
#include "SeriesIndex.h"
#include "SeriesRetrieval.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Five slices of one series; the coronal series below keeps the fixture's study and changes only
// its series fields, so the search tests expect two series in that study.
const std::vector<FixtureSlice> axial = fixtureSeries(5);
const std::vector<FixtureSlice> coronal = [] {
    FixtureSlice first;
    first.seriesUid = "1.2.826.0.1.3680043.10.1124.1.2";
    first.modality = "MR";
    first.description = "CORONAL";
    first.content = 7000;
    return fixtureSeries(2, first);
}();
// The UIDs carried by the three files in DIB_TEST_DATA/pacs, stored alongside the fixture series.
const std::string compressedStudy = "1.2.826.0.1.3680043.10.1124.2";
const std::string compressedSeries = "1.2.826.0.1.3680043.10.1124.2.1";

class Orthanc : public ::testing::Test {
  protected:
    // Shared by every test of the suite: started once in SetUpTestSuite and stopped in
    // TearDownTestSuite.
    static inline SuiteOrthanc orthanc;

    static void SetUpTestSuite() {
        // When start fails, nothing is stored; SetUp then skips each test if Orthanc is missing.
        if (!orthanc.start()) return;
        for (const auto* series : {&axial, &coronal}) {
            // A copy of each stored file is kept under local/<seriesUid>/<instanceUid>.dcm, the
            // folder the retrieval test compares against.
            const fs::path local = orthanc.folder->path() / "local" / series->front().seriesUid;
            fs::create_directories(local);
            for (const FixtureSlice& slice : *series) {
                const std::vector<std::uint8_t> bytes = fixtureFile(slice);
                std::ofstream(local / (slice.instanceUid + ".dcm"), std::ios::binary)
                    << asText(bytes);
                // ASSERT_TRUE here returns from SetUpTestSuite at the first refused file, leaving
                // the later ones unstored.
                ASSERT_TRUE(orthanc.server->store(asText(bytes))) << orthanc.server->log();
            }
        }
        for (int slice = 1; slice <= 3; ++slice) {
            std::ifstream file(std::string(DIB_TEST_DATA) + "/pacs/compressed_" +
                                   std::to_string(slice) + ".dcm",
                               std::ios::binary);
            // Reads the whole file; a missing file gives an empty string, which Orthanc refuses,
            // failing the assertion below.
            const std::string bytes{std::istreambuf_iterator<char>(file), {}};
            ASSERT_TRUE(orthanc.server->store(bytes)) << orthanc.server->log();
        }
    }
    static void TearDownTestSuite() { orthanc.stop(); }

    void SetUp() override {
        if (!orthanc.skipped.empty()) GTEST_SKIP() << orthanc.skipped;
    }

    // A new client for each call; plain-http login is accepted because this Orthanc listens only
    // on loopback http.
    static DicomWebClient client(const std::string& password = OrthancServer::password) {
        ServerSettings settings;
        settings.url = orthanc.server->dicomWebRoot();
        settings.user = OrthancServer::user;
        settings.password = password;
        settings.plainHttpLoginAccepted = true;
        return DicomWebClient(settings);
    }
};

// Sets one or two fields through pointers to members, e.g. where(&StudyQuery::dateFrom,
// "20200101", &StudyQuery::dateTo, "20200131") gives a query with both dates and every other field
// empty.
StudyQuery where(std::string StudyQuery::*field, const std::string& value,
                 std::string StudyQuery::*second = nullptr, const std::string& secondValue = {}) {
    StudyQuery query;
    query.*field = value;
    if (second != nullptr) query.*second = secondValue;
    return query;
}

// Sorted so the comparison does not depend on the order the server returns studies in.
std::vector<std::string> studyUids(const std::vector<StudyRecord>& studies) {
    std::vector<std::string> uids;
    for (const StudyRecord& study : studies) uids.push_back(study.studyUid);
    std::sort(uids.begin(), uids.end());
    return uids;
}

TEST_F(Orthanc, SearchesStudiesByEachField) {
    const std::string first = axial.front().studyUid;
    struct Case {
        const char* what;
        StudyQuery query;
        std::vector<std::string> found;
    };
    // Each expected list must already be in sorted order, as studyUids returns it; an empty query
    // matches both studies.
    const std::vector<Case> cases = {
        {"everything", {}, {first, compressedStudy}},
        {"name with a wildcard", where(&StudyQuery::patientName, "Doe*"), {first}},
        {"name with ?", where(&StudyQuery::patientName, "Lossless^Compresse?"), {compressedStudy}},
        {"patient ID", where(&StudyQuery::patientId, "PACS-2"), {compressedStudy}},
        {"date range",
         where(&StudyQuery::dateFrom, "20200101", &StudyQuery::dateTo, "20200131"),
         {first}},
        {"from a date on", where(&StudyQuery::dateFrom, "20210101"), {compressedStudy}},
        {"one day",
         where(&StudyQuery::dateFrom, "20210304", &StudyQuery::dateTo, "20210304"),
         {compressedStudy}},
        {"modality", where(&StudyQuery::modality, "CT"), {first}},
        {"accession", where(&StudyQuery::accession, "ACC1"), {first}},
        {"nothing matches", where(&StudyQuery::patientId, "nobody"), {}},
    };
    // A fresh client per case, so a failing case leaves no state behind for the next.
    for (const Case& c : cases)
        EXPECT_EQ(studyUids(client().searchStudies(c.query)), c.found) << c.what;
    const auto studies = client().searchStudies(where(&StudyQuery::patientName, "Doe*"));
    ASSERT_EQ(studies.size(), 1U);
    EXPECT_EQ(studies[0].patientName, "Doe^Jane");
    EXPECT_EQ(studies[0].patientId, "PACS-1");
    EXPECT_EQ(studies[0].studyDate, "20200115");
    EXPECT_EQ(studies[0].accession, "ACC1");
    // Two series: the axial and coronal fixtures share this study.
    EXPECT_EQ(studies[0].seriesCount, 2);
}

TEST_F(Orthanc, ListsTheSeriesOfAStudy) {
    auto series = client().searchSeries(axial.front().studyUid);
    // Sorted by series UID, so index 0 is the axial series and index 1 the coronal one.
    std::sort(series.begin(), series.end(),
              [](const auto& a, const auto& b) { return a.seriesUid < b.seriesUid; });
    ASSERT_EQ(series.size(), 2U);
    EXPECT_EQ(series[0].seriesUid, axial.front().seriesUid);
    EXPECT_EQ(series[0].description, "AXIAL");
    EXPECT_EQ(series[0].modality, "CT");
    EXPECT_EQ(series[0].instanceCount, 5);
    EXPECT_EQ(series[1].description, "CORONAL");
    EXPECT_EQ(series[1].instanceCount, 2);
}

// The slices of a folder's one series in order: their file names and the bytes from where
// their pixel data begin.
std::vector<std::pair<std::string, std::string>> slicesOf(const fs::path& folder) {
    // The folder must hold exactly one series; its first volume of its first volume set gives the
    // slices in order.
    const SeriesIndex index = indexFolder(folder.string());
    EXPECT_EQ(index.series.size(), 1U) << folder;
    std::vector<std::pair<std::string, std::string>> slices;
    if (index.series.empty()) return slices;
    for (const SliceEntry& slice : index.series[0].volumeSets[0].volumes[0].slices) {
        const MappedFile file(slice.file->path);
        // Only bytes from the pixel data on are compared, so header differences between a stored
        // and a retrieved file do not fail the test.
        const auto bytes =
            file.bytes().subspan(static_cast<std::size_t>(slice.file->header.imageStart));
        slices.emplace_back(fs::path(slice.file->path).filename().string(),
                            std::string(bytes.begin(), bytes.end()));
    }
    return slices;
}

TEST_F(Orthanc, RetrievesEachSeriesAsStoredSliceForSlice) {
    const TemporaryFolder cacheFolder;
    // The cache lives in its own temporary folder, so each run starts with nothing cached.
    const InstanceCache cache(cacheFolder.path(), InstanceCache::defaultLimitBytes);
    struct Case {
        std::string study, series;
        fs::path local;
        std::int64_t instances;
    };
    const fs::path localRoot = orthanc.folder->path() / "local";
    const std::vector<Case> cases = {
        {axial.front().studyUid, axial.front().seriesUid, localRoot / axial.front().seriesUid, 5},
        {coronal.front().studyUid, coronal.front().seriesUid, localRoot / coronal.front().seriesUid,
         2},
        {compressedStudy, compressedSeries, fs::path(DIB_TEST_DATA) / "pacs", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        const SeriesUrl url{orthanc.server->dicomWebRoot(), c.study, c.series, {}, {}};
        // Progress reports are ignored; only the final progress is checked.
        const RetrievalProgress progress =
            retrieveIntoCache(client(), url, cache, readSeriesInstanceUid,
                              [](const RetrievalProgress&, const std::string&) {});
        EXPECT_EQ(progress.error, "");
        EXPECT_EQ(progress.instances, c.instances);
        EXPECT_EQ(progress.expected, c.instances);
        // The series must be marked complete, and the files under its cache path are what slicesOf
        // reads back.
        EXPECT_TRUE(cache.isComplete(InstanceCache::seriesKey(url)));
        const auto retrieved = slicesOf(cache.seriesPath(InstanceCache::seriesKey(url)));
        auto local = slicesOf(c.local);
        ASSERT_EQ(retrieved.size(), local.size());
        for (std::size_t k = 0; k < local.size(); ++k) {
            EXPECT_EQ(retrieved[k].second, local[k].second) << "slice " << k + 1;
            // File names are compared only for the fixture series, whose local copies are named
            // <instanceUid>.dcm; the pacs originals are named compressed_N.dcm.
            if (c.local.filename() != "pacs") {
                EXPECT_EQ(retrieved[k].first, local[k].first);
            }
        }
    }
}

TEST_F(Orthanc, AWrongPasswordIsRefusedWithoutShowingIt) {
    try {
        client("not-the-password").searchStudies({});
        ADD_FAILURE() << "searched without the password";
    } catch (const DicomWebError& error) {
        // The exact text is checked, so the message names the server and the HTTP status and
        // contains no password.
        EXPECT_EQ(std::string(error.what()),
                  "DICOMweb server " + orthanc.server->url() +
                      ": HTTP 401: the server asks for a valid user name and password or token");
    }
}

// di_export opens the series' address as it opens a folder's series; credentials from its
// environment, sent over plain http only to a server the environment names for that.
TEST_F(Orthanc, DiExportOpensASeriesAddress) {
    // XDG_CACHE_HOME points at a fresh folder, so di_export's cache is found under it below.
    const TemporaryFolder home;
    const SeriesUrl url{
        orthanc.server->dicomWebRoot(), axial.front().studyUid, axial.front().seriesUid, {}, {}};
    // Environment assignments prefixed to the shell command, each followed by a space.
    const std::string login = "XDG_CACHE_HOME=" + home.path().string() +
                              " DIB_DICOMWEB_USER=" + OrthancServer::user +
                              " DIB_DICOMWEB_PASSWORD=" + OrthancServer::password + " ";
    const std::string export_ =
        std::string(DI_EXPORT) + " --series " + seriesAddress(url) + " --info";
    // Without DIB_DICOMWEB_PLAIN_HTTP the login is not sent over http: a non-zero exit and a
    // message naming the variable and the value that would allow this server.
    const auto [refusedStatus, refused] = runCommand(login + export_);
    EXPECT_NE(refusedStatus, 0);
    EXPECT_EQ(refused, "message: DICOMweb server " + orthanc.server->url() +
                           ": its login would travel unencrypted over plain http, so it is sent "
                           "only to a server named in DIB_DICOMWEB_PLAIN_HTTP "
                           "(DIB_DICOMWEB_PLAIN_HTTP=" +
                           orthanc.server->url() + "); use https where the server offers it\n");
    // The variable holds a space-separated list; a trailing slash on the server's entry still
    // matches it, and an unrelated entry does no harm.
    const auto [status, output] = runCommand(login + "DIB_DICOMWEB_PLAIN_HTTP='http://other " +
                                             orthanc.server->url() + "/' " + export_);
    EXPECT_EQ(status, 0) << output;
    // zDim=5 matches the five axial slices.
    EXPECT_NE(output.find("\nzDim=5\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nimageOK=true\n"), std::string::npos) << output;
    // The .complete marker in the cache under XDG_CACHE_HOME shows the series was fetched whole.
    EXPECT_TRUE(fs::exists(home.path() / "di-browser" / "dicomweb" / "series" /
                           (InstanceCache::seriesKey(url) + ".complete")));
}

} // namespace
