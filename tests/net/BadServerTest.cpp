// Retrieval from a server of the tests' own on the loopback that answers scripted bytes: every
// failure names the server and the reason, printably, nothing is marked complete, no temporary
// file is left, and the instances that arrived whole stay in the cache. Each case is bounded in
// time by the client's connect, stall and total limits, which the tests set to a second or two.
#include "ChildProcess.h"
#include "InstanceCache.h"
#include "InstanceSeries.h"
#include "LoopbackServer.h"
#include "NetFixtures.h"
#include "SeriesRetrieval.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::vector<FixtureSlice> slices = fixtureSeries(3);
const std::string study = slices[0].studyUid;
const std::string series = slices[0].seriesUid;
const std::string multipartType =
    "Content-Type: multipart/related; type=\"application/dicom\"; boundary=abc";

std::string part(int index) {
    return asText(fixtureFile(slices[static_cast<std::size_t>(index)]));
}

std::string countAnswer(const std::string& count) {
    return R"([{"0020000E": {"vr": "UI", "Value": [")" + series +
           R"("]}, "00201209": {"vr": "IS", "Value": [)" + count + "]}}]";
}

// Answers the instance-count search with what is given (an empty list: no count) and the
// retrieval with the script.
std::function<ScriptedReply(const std::string&)> answering(ScriptedReply retrieval,
                                                           std::string search = "[]") {
    return [retrieval, search](const std::string& requestLine) {
        if (requestLine.find("/series?") != std::string::npos)
            return ScriptedReply{
                httpAnswer("200 OK", {"Content-Type: application/dicom+json"}, search)};
        return retrieval;
    };
}

// Limits of a second or two, so that each case ends quickly; the total time, when given, is
// the whole bound of the search and of the retrieval.
ServerSettings quickSettings(const std::string& root, long totalSeconds = 10) {
    ServerSettings settings;
    settings.url = root;
    settings.connectSeconds = 2;
    settings.stallSeconds = 1;
    settings.searchSeconds = totalSeconds;
    settings.retrievalSeconds = totalSeconds;
    return settings;
}

std::string keyOf(const std::string& root) {
    return InstanceCache::seriesKey({root, study, series, {}, {}});
}

struct Outcome {
    RetrievalProgress progress;
    std::vector<std::string> files;
    double seconds = 0.0;
};

class BadServer : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    InstanceCache cache{folder.path() / "cache", InstanceCache::defaultLimitBytes};

    Outcome retrieve(const ServerSettings& settings) {
        const DicomWebClient client(settings);
        Outcome outcome;
        const auto start = std::chrono::steady_clock::now();
        outcome.progress = retrieveIntoCache(
            client, {settings.url, study, series, {}, {}}, cache, readSeriesInstanceUid,
            [&](const RetrievalProgress&, const std::string& file) {
                if (!file.empty()) outcome.files.push_back(file);
            });
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(outcome.progress.finished);
        EXPECT_LT(outcome.seconds, 15.0);
        std::error_code error;
        EXPECT_TRUE(fs::is_empty(cache.root() / "incoming", error) || error)
            << "a temporary file was left";
        return outcome;
    }
    Outcome retrieve(const std::string& root) { return retrieve(quickSettings(root)); }

    // A failure: the message names the server and the reason; the series is not complete.
    Outcome fails(const LoopbackServer& server, const std::string& reason,
                  std::size_t wholeInstances, long totalSeconds = 10) {
        Outcome outcome = retrieve(quickSettings(server.url(), totalSeconds));
        EXPECT_EQ(outcome.progress.error.find(
                      "DICOMweb server http://127.0.0.1:" + std::to_string(server.port()) + ": "),
                  0U)
            << outcome.progress.error;
        EXPECT_NE(outcome.progress.error.find(reason), std::string::npos) << outcome.progress.error;
        EXPECT_FALSE(cache.isComplete(keyOf(server.url())));
        EXPECT_EQ(outcome.files.size(), wholeInstances) << outcome.progress.error;
        EXPECT_EQ(cache.files(keyOf(server.url())).size(), wholeInstances);
        return outcome;
    }
};

TEST_F(BadServer, AWholeAnswerIsKeptAndMarkedComplete) {
    const LoopbackServer server(answering({httpAnswer(
        "200 OK", {multipartType}, multipartBody("abc", {part(0), part(1), part(2)}))}));
    const Outcome outcome = retrieve(server.url());
    EXPECT_EQ(outcome.progress.error, "");
    EXPECT_EQ(outcome.progress.instances, 3);
    EXPECT_TRUE(cache.isComplete(keyOf(server.url())));
    ASSERT_EQ(outcome.files.size(), 3U);
    EXPECT_EQ(fs::path(outcome.files[1]).filename(), slices[1].instanceUid + ".dcm");
    // Complete: opened again without asking the server.
    const int asked = server.connections();
    EXPECT_EQ(retrieve(server.url()).progress.instances, 3);
    EXPECT_EQ(server.connections(), asked);
}

// An instance whose series lies past the bytes the client keeps of a part's start is read from
// its file.
TEST_F(BadServer, APartWhoseSeriesLiesFarInIsReadWhole) {
    FixtureSlice far = slices[1];
    far.privateBytes = 100000;
    const LoopbackServer server(answering({httpAnswer(
        "200 OK", {multipartType}, multipartBody("abc", {part(0), asText(fixtureFile(far))}))}));
    const Outcome outcome = retrieve(server.url());
    EXPECT_EQ(outcome.progress.error, "");
    EXPECT_EQ(outcome.progress.instances, 2);
}

// The same UIDs on another server are another series: asked of that server, kept apart.
TEST_F(BadServer, EachServerHasItsOwnSeriesInTheCache) {
    const LoopbackServer first(
        answering({httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0)}))}));
    const LoopbackServer second(answering(
        {httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(1), part(2)}))}));
    EXPECT_EQ(retrieve(first.url()).progress.instances, 1);
    const Outcome other = retrieve(second.url());
    EXPECT_EQ(other.progress.instances, 2);
    EXPECT_GT(second.connections(), 0);
    EXPECT_EQ(cache.files(keyOf(first.url())).size(), 1U);
    EXPECT_EQ(cache.files(keyOf(second.url())).size(), 2U);
    EXPECT_NE(keyOf(first.url()), keyOf(second.url()));
}

// What the user is told of a failed transfer: the server, what came of the server's count (a
// count that more belie is none), and why.
TEST(RetrievalFailure, SaysHowManyInstancesCameOfTheServersCount) {
    const std::string server = "http://pacs:8042";
    struct Case {
        std::int64_t instances;
        std::optional<std::int64_t> expected;
        std::string error;
        std::string told;
    };
    const std::string stopped = "the server stopped answering for 30 s (timed out)";
    for (const Case& c : std::vector<Case>{
             {184, 200, "DICOMweb server " + server + ": " + stopped,
              "DICOMweb server http://pacs:8042: 184 of 200 instances: " + stopped},
             {0,
              {},
              "DICOMweb server " + server + ": the connection was refused",
              "DICOMweb server http://pacs:8042: 0 instances: the connection was refused"},
             {1,
              {},
              "DICOMweb server " + server + ": " + stopped,
              "DICOMweb server http://pacs:8042: 1 instance: " + stopped},
             {3, 2, "cannot write to the cache /c: No space left on device",
              "DICOMweb server http://pacs:8042: 3 instances: cannot write to the cache /c: No "
              "space left on device"}}) {
        RetrievalProgress progress;
        progress.instances = c.instances;
        progress.expected = c.expected;
        progress.error = c.error;
        progress.finished = true;
        EXPECT_EQ(retrievalFailure(progress, server), c.told);
    }
}

// di_export tells a transfer that broke off once, as di_view does, and writes what came without
// a word on the gap (the fourth slice) the missing instances leave; its status says so.
TEST_F(BadServer, DiExportTellsABrokenTransferOnce) {
    const std::string body = multipartOf(fixtureSeries(8), {4, 0, 2, 1, 5});
    const LoopbackServer server(answering(
        {httpAnswer("200 OK", {multipartType, "Content-Length: " + std::to_string(body.size())},
                    body.substr(0, body.size() - 300))},
        countAnswer("8")));
    const auto [status, output] =
        runCommand("XDG_CACHE_HOME=" + folder.path().string() + " " + DI_EXPORT + " " +
                   server.url() + "/studies/" + study + "/series/" + series + " --info");
    EXPECT_NE(status, 0);
    std::vector<std::string> messages;
    for (std::size_t at = output.find("message: "); at != std::string::npos;
         at = output.find("message: ", at + 1))
        messages.push_back(output.substr(at, output.find('\n', at) - at));
    EXPECT_EQ(messages, std::vector<std::string>{"message: DICOMweb server http://127.0.0.1:" +
                                                 std::to_string(server.port()) +
                                                 ": 4 of 8 instances: the connection closed "
                                                 "before the answer was complete"})
        << output;
    EXPECT_NE(output.find("\nzDim=4\n"), std::string::npos) << output;
}

TEST_F(BadServer, ARefusedConnectionIsNamed) {
    const int port = unusedPort();
    const std::string root = "http://127.0.0.1:" + std::to_string(port) + "/dicom-web";
    const Outcome outcome = retrieve(root);
    EXPECT_EQ(outcome.progress.error, "DICOMweb server http://127.0.0.1:" + std::to_string(port) +
                                          ": the connection was refused");
    EXPECT_FALSE(cache.isComplete(keyOf(root)));
}

// A server that takes the connection and never answers costs one stall, named as such: the
// retrieval is not tried after its search went unanswered.
TEST_F(BadServer, ASilentServerCostsOneStallAndIsToldAsSilent) {
    const LoopbackServer server([](const std::string&) { return ScriptedReply{"", true}; });
    const Outcome outcome = fails(server, "no answer within 1 s (timed out)", 0);
    EXPECT_LT(outcome.seconds, 4.0);
    EXPECT_EQ(server.connections(), 1) << "the retrieval was tried after a silent search";
}

// Too slow or endless: the search for the count or the retrieval ends at the stall or total
// bound with what that bound is, and a retrieval after an unanswered search is not tried.
TEST_F(BadServer, SlowOrEndlessServersEndAtTheirBound) {
    const std::string head =
        "HTTP/1.1 200 OK\r\n" + multipartType + "\r\nConnection: close\r\n\r\n--abc\r\n\r\n";
    const std::string endless = head + std::string(1 << 20, 'x');
    struct Case {
        const char* what;
        ScriptedReply search;
        ScriptedReply retrieval;
        std::string reason;
        int connections;
        long totalSeconds = 10;
    };
    const auto searchAnswer = ScriptedReply{
        httpAnswer("200 OK", {"Content-Type: application/dicom+json"}, countAnswer("3"))};
    const std::size_t searchHead = searchAnswer.bytes.find("\r\n\r\n") + 4;
    const std::vector<Case> cases = {
        {"a dripping search",
         {searchAnswer.bytes, false, 1, std::chrono::milliseconds(100), searchHead},
         {},
         "sent less than 1024 bytes a second for 1 s (timed out)",
         1},
        {"a search dripping its head",
         {searchAnswer.bytes, false, 1, std::chrono::milliseconds(100), 17},
         {},
         "sent less than 1024 bytes a second for 1 s (timed out)",
         1},
        {"a dripping retrieval",
         searchAnswer,
         {endless, false, 1, std::chrono::milliseconds(100), head.size()},
         "sent less than 1024 bytes a second for 1 s (timed out)",
         2},
        {"a server that stops mid-answer",
         searchAnswer,
         {head + part(0).substr(0, 200), true},
         "the server stopped answering for 1 s (timed out)",
         2},
        {"an endless search",
         {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[" + std::string(1 << 20, ' '), false, 4096,
          std::chrono::milliseconds(100), 40},
         {},
         "the answer did not come whole within 2 s (timed out)",
         1,
         2},
        {"an endless retrieval",
         searchAnswer,
         {endless, false, 4096, std::chrono::milliseconds(100), head.size()},
         "the answer did not come whole within 2 s (timed out)",
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoopbackServer server([&c](const std::string& requestLine) {
            return requestLine.find("/series?") != std::string::npos ? c.search : c.retrieval;
        });
        const Outcome outcome = fails(server, c.reason, 0, c.totalSeconds);
        EXPECT_EQ(server.connections(), c.connections);
        EXPECT_LT(outcome.seconds, 9.0);
    }
}

TEST_F(BadServer, ASocketClosedMidPartIsATruncatedAnswer) {
    const std::string body = multipartBody("abc", {part(0), part(1)});
    // Without a length: the close ends the body, and the reader finds its last part unfinished.
    std::string answer = httpAnswer("200 OK", {multipartType}, body.substr(0, body.size() - 200));
    answer.erase(answer.find("Content-Length"), answer.find("\r\n", answer.find("Content-Length")) -
                                                    answer.find("Content-Length") + 2);
    const LoopbackServer server(answering({answer}));
    fails(server, "truncated", 1);
    // With a length the close comes before it.
    const LoopbackServer counted(answering(
        {httpAnswer("200 OK", {multipartType, "Content-Length: " + std::to_string(body.size())},
                    body.substr(0, body.size() - 200))}));
    fails(counted, "closed before the answer was complete", 1);
}

TEST_F(BadServer, HttpErrorsAreNamedWithoutTheCredentials) {
    for (const auto& [status, reason] : std::vector<std::pair<std::string, std::string>>{
             {"401 Unauthorized", "HTTP 401: the server asks for a valid user name and password"},
             {"404 Not Found", "HTTP 404: not found"},
             {"500 Internal Server Error", "HTTP 500: the server failed"}}) {
        const LoopbackServer server(answering({httpAnswer(status, {}, "no")}));
        ServerSettings settings = quickSettings(server.url());
        settings.user = "alice";
        settings.password = "secret-pw";
        settings.plainHttpLoginAccepted = true;
        const Outcome outcome = retrieve(settings);
        EXPECT_NE(outcome.progress.error.find(reason), std::string::npos) << outcome.progress.error;
        EXPECT_EQ(outcome.progress.error.find("secret-pw"), std::string::npos);
        EXPECT_EQ(outcome.progress.error.find("alice"), std::string::npos);
    }
}

// No login goes over plain http until the user accepts it for the server; one written into the
// address is sent as the login, and named in no message.
TEST_F(BadServer, ALoginGoesOverPlainHttpOnlyOnceAccepted) {
    const LoopbackServer server(answering({httpAnswer("401 Unauthorized", {}, "no")}));
    ServerSettings settings = quickSettings(server.url());
    settings.token = "secret-token";
    const Outcome refused = retrieve(settings);
    EXPECT_EQ(refused.progress.error,
              "DICOMweb server http://127.0.0.1:" + std::to_string(server.port()) +
                  ": the login is not sent over plain http until it is accepted for this server");
    EXPECT_EQ(server.connections(), 0);
    std::string root = server.url();
    root.insert(root.find("//") + 2, "alice:se%40cret@");
    settings = quickSettings(root);
    EXPECT_TRUE(sendsLoginInTheClear(settings));
    EXPECT_EQ(retrieve(settings).progress.error, refused.progress.error);
    EXPECT_EQ(DicomWebClient(settings).settings().password, "se@cret");
    EXPECT_EQ(DicomWebClient(settings).settings().url, server.url());
    settings.plainHttpLoginAccepted = true;
    const Outcome sent = retrieve(settings);
    EXPECT_GT(server.connections(), 0);
    EXPECT_NE(sent.progress.error.find("HTTP 401"), std::string::npos) << sent.progress.error;
    EXPECT_EQ(sent.progress.error.find("alice"), std::string::npos);
}

TEST_F(BadServer, BadAnswersAreRefusedPrintablyAndWhatCameWholeIsKept) {
    const std::string notDicom(300, 'x');
    FixtureSlice stranger = slices[1];
    stranger.seriesUid = "1.2.826.0.1.3680043.10.1124.9";
    const std::string escapes = "text/html\x1b]0;owned\x07\x1b[2J";
    struct Case {
        const char* what;
        std::string answer;
        std::string reason;
        std::size_t whole;
    };
    const std::vector<Case> cases = {
        {"a part that is not DICOM",
         httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0), notDicom})),
         "part 2 is not a DICOM file", 1},
        {"a part typed in capitals",
         httpAnswer(
             "200 OK", {multipartType},
             multipartBody("abc", {part(0), notDicom}, "Application/DICOM; transfer-syntax=x")),
         "part 2 is not a DICOM file", 1},
        {"a part of another series",
         httpAnswer("200 OK", {multipartType},
                    multipartBody("abc", {part(0), asText(fixtureFile(stranger)), part(2)})),
         "part 2 is of series 1.2.826.0.1.3680043.10.1124.9, not of the series asked for", 1},
        {"a part of another type",
         httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0)}, "text/html")),
         "part 1 is text/html", 0},
        {"a part typed with escape sequences",
         httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0)}, escapes)),
         "part 1 is text/html?]0;owned??[2J, not a DICOM file", 0},
        {"a wrong boundary",
         httpAnswer("200 OK", {multipartType}, multipartBody("xyz", {part(0)}) + notDicom),
         "no part", 0},
        {"a length of 10^12 bytes",
         httpAnswer("200 OK", {multipartType, "Content-Length: 1000000000000"}, part(0)),
         "declares 1000000000000 bytes", 0},
        {"a part of 10^12 bytes",
         httpAnswer("200 OK", {multipartType},
                    "--abc\r\nContent-Length: 1000000000000\r\n\r\n" + part(0)),
         "declares a length of 1000000000000", 0},
        {"a part length with escape sequences",
         httpAnswer("200 OK", {multipartType}, "--abc\r\nContent-Length: 1\x1b[2J\r\n\r\nx"),
         "declares a length that is no number of bytes: 1?[2J", 0},
        {"an answer that is not multipart",
         httpAnswer("200 OK", {"Content-Type: application/json"}, "{}"), "application/json", 0},
        {"an answer typed with escape sequences",
         httpAnswer("200 OK", {"Content-Type: " + escapes}, "{}"),
         "the answer is text/html?]0;owned??[2J, not multipart", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache.root());
        const LoopbackServer server(answering({c.answer}));
        const Outcome outcome = fails(server, c.reason, c.whole);
        EXPECT_EQ(outcome.progress.error.find('\x1b'), std::string::npos);
    }
}

// The count the server's search gives shows how far the transfer has come, and bounds nothing:
// a series still growing or with instances the search hides is whole when its answer is, and a
// count beyond the most parts an answer may hold is no count.
TEST_F(BadServer, TheServersCountIsOnlyAHint) {
    struct Case {
        std::string count;
        std::optional<std::int64_t> expected;
    };
    for (const Case& c : std::vector<Case>{{"1", 1}, {"3", 3}, {"1000000000000000", {}}}) {
        SCOPED_TRACE(c.count);
        fs::remove_all(cache.root());
        const LoopbackServer server(answering(
            {httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0), part(1)}))},
            countAnswer(c.count)));
        const Outcome outcome = retrieve(server.url());
        EXPECT_EQ(outcome.progress.error, "");
        EXPECT_EQ(outcome.progress.instances, 2);
        EXPECT_EQ(outcome.progress.expected, c.expected);
        EXPECT_TRUE(cache.isComplete(keyOf(server.url())));
    }
}

TEST_F(BadServer, SearchesTakeNoContentAsNoMatchAndRefuseWhatIsNotAList) {
    const LoopbackServer empty([](const std::string&) {
        return ScriptedReply{"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"};
    });
    ServerSettings settings;
    settings.url = empty.url();
    EXPECT_TRUE(DicomWebClient(settings).searchStudies({}).empty());
    const LoopbackServer html([](const std::string&) {
        return ScriptedReply{httpAnswer("200 OK", {"Content-Type: text/html"}, "<html></html>")};
    });
    settings.url = html.url();
    try {
        DicomWebClient(settings).searchSeries("1.2.3");
        ADD_FAILURE() << "took HTML for a list of series";
    } catch (const DicomWebError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "DICOMweb server http://127.0.0.1:" + std::to_string(html.port()) +
                      ": the search answer is not a DICOM JSON list");
    }
}

// The viewer's side: the transfer runs on a thread of its own and stops when its owner goes,
// whether in the retrieval or in the search for its count, however long the server's bounds.
TEST_F(BadServer, ARetrievalInTheBackgroundReportsAndStopsWhenDropped) {
    const std::string body = multipartBody("abc", {part(0), part(1)});
    const LoopbackServer server(answering(
        {httpAnswer("200 OK", {multipartType, "Content-Length: " + std::to_string(body.size())},
                    body.substr(0, body.size() - 200)),
         true}));
    ServerSettings settings;
    auto retrieval = std::make_unique<SeriesRetrieval>(
        settings, SeriesUrl{server.url(), study, series, {}, {}}, cache, readSeriesInstanceUid);
    const auto start = std::chrono::steady_clock::now();
    while (retrieval->files().empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(retrieval->files().size(), 1U);
    EXPECT_FALSE(retrieval->progress().finished) << retrieval->progress().error;
    EXPECT_EQ(retrieval->progress().instances, 1);
    EXPECT_EQ(retrieval->folder(), cache.seriesPath(keyOf(server.url())).string());
    const auto dropped = std::chrono::steady_clock::now();
    retrieval.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(3));
    EXPECT_FALSE(cache.isComplete(keyOf(server.url())));
    EXPECT_EQ(cache.files(keyOf(server.url())).size(), 1U);

    const LoopbackServer silent([](const std::string&) { return ScriptedReply{"", true}; });
    retrieval = std::make_unique<SeriesRetrieval>(
        settings, SeriesUrl{silent.url(), study, series, {}, {}}, cache, readSeriesInstanceUid);
    while (silent.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto searching = std::chrono::steady_clock::now();
    retrieval.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - searching, std::chrono::seconds(3));
}

// di_export ended by a signal mid-part, as a user's Ctrl+C or a harness's time-out would: the
// part being written had no name, so nothing of it is left in the cache.
TEST_F(BadServer, AKilledTransferLeavesNoPartialFile) {
    const std::string body = multipartBody("abc", {part(0), part(1)});
    const LoopbackServer server(answering(
        {httpAnswer("200 OK", {multipartType}, body.substr(0, body.size() - 200)), true}));
    const std::string address = server.url() + "/studies/" + study + "/series/" + series;
    const std::string cacheHome = "XDG_CACHE_HOME=" + folder.path().string();
    std::vector<char*> environment{const_cast<char*>(cacheHome.c_str())};
    for (char** each = environ; *each != nullptr; ++each) environment.push_back(*each);
    environment.push_back(nullptr);
    const char* arguments[] = {DI_EXPORT, address.c_str(), "--info", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, DI_EXPORT, nullptr, nullptr, const_cast<char**>(arguments),
                          environment.data()),
              0);
    const fs::path root = folder.path() / "di-browser" / "dicomweb";
    const InstanceCache shared(root, InstanceCache::defaultLimitBytes);
    const auto start = std::chrono::steady_clock::now();
    while (shared.files(keyOf(server.url())).empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(shared.files(keyOf(server.url())).size(), 1U);
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    EXPECT_TRUE(fs::is_empty(root / "incoming"));
}

} // namespace
