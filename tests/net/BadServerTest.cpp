// Retrieval from a server of the tests' own on the loopback that answers scripted bytes: every
// failure names the server and the reason, nothing is marked complete, no temporary file is
// left, and the instances that arrived whole stay in the cache. Each case is bounded in time by
// the client's connect and stall limits.
#include "InstanceCache.h"
#include "LoopbackServer.h"
#include "NetFixtures.h"
#include "SeriesRetrieval.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

struct Outcome {
    RetrievalProgress progress;
    std::vector<std::string> files;
    double seconds = 0.0;
};

class BadServer : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    InstanceCache cache{folder.path() / "cache", InstanceCache::defaultLimitBytes};

    Outcome retrieve(const std::string& root, const std::string& password = "") {
        ServerSettings settings;
        settings.url = root;
        settings.connectSeconds = 2;
        settings.stallSeconds = 1;
        if (!password.empty()) {
            settings.user = "alice";
            settings.password = password;
        }
        const DicomWebClient client(settings);
        Outcome outcome;
        const auto start = std::chrono::steady_clock::now();
        outcome.progress =
            retrieveIntoCache(client, {root, study, series}, cache, nullptr,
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

    // A failure: the message names the server and the reason; the series is not complete.
    Outcome fails(const LoopbackServer& server, const std::string& reason,
                  std::size_t wholeInstances) {
        Outcome outcome = retrieve(server.url());
        EXPECT_NE(outcome.progress.error.find("127.0.0.1:" + std::to_string(server.port())),
                  std::string::npos)
            << outcome.progress.error;
        EXPECT_NE(outcome.progress.error.find(reason), std::string::npos) << outcome.progress.error;
        EXPECT_FALSE(cache.isComplete(series));
        EXPECT_EQ(outcome.files.size(), wholeInstances) << outcome.progress.error;
        EXPECT_EQ(cache.files(series).size(), wholeInstances);
        return outcome;
    }
};

TEST_F(BadServer, AWholeAnswerIsKeptAndMarkedComplete) {
    const LoopbackServer server(answering({httpAnswer(
        "200 OK", {multipartType}, multipartBody("abc", {part(0), part(1), part(2)}))}));
    const Outcome outcome = retrieve(server.url());
    EXPECT_EQ(outcome.progress.error, "");
    EXPECT_EQ(outcome.progress.instances, 3);
    EXPECT_TRUE(cache.isComplete(series));
    ASSERT_EQ(outcome.files.size(), 3U);
    EXPECT_EQ(fs::path(outcome.files[1]).filename(), slices[1].instanceUid + ".dcm");
    // Complete: opened again without asking the server.
    const int asked = server.connections();
    EXPECT_EQ(retrieve(server.url()).progress.instances, 3);
    EXPECT_EQ(server.connections(), asked);
}

TEST_F(BadServer, ARefusedConnectionIsNamed) {
    const int port = unusedPort();
    const Outcome outcome = retrieve("http://127.0.0.1:" + std::to_string(port) + "/dicom-web");
    EXPECT_EQ(outcome.progress.error, "DICOMweb server http://127.0.0.1:" + std::to_string(port) +
                                          ": the connection was refused");
    EXPECT_FALSE(cache.isComplete(series));
}

TEST_F(BadServer, AServerThatStopsAnsweringMidPartTimesOut) {
    const std::string body = multipartBody("abc", {part(0), part(1)});
    const LoopbackServer server(answering(
        {httpAnswer("200 OK", {multipartType, "Content-Length: " + std::to_string(body.size())},
                    body.substr(0, body.size() - 200)),
         true}));
    fails(server, "stopped answering", 1);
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
        const Outcome outcome = retrieve(server.url(), "secret-pw");
        EXPECT_NE(outcome.progress.error.find(reason), std::string::npos) << outcome.progress.error;
        EXPECT_EQ(outcome.progress.error.find("secret-pw"), std::string::npos);
        EXPECT_EQ(outcome.progress.error.find("alice"), std::string::npos);
    }
}

TEST_F(BadServer, BadAnswersAreRefusedAndWhatCameWholeIsKept) {
    const std::string notDicom(300, 'x');
    struct Case {
        const char* what;
        std::string answer;
        std::string reason;
        std::size_t whole;
        std::string search = "[]";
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
        {"a part of another type",
         httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0)}, "text/html")),
         "part 1 is text/html", 0},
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
        {"an answer that is not multipart",
         httpAnswer("200 OK", {"Content-Type: application/json"}, "{}"), "application/json", 0},
        {"more parts than the series holds",
         httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0), part(1)})),
         "more parts than the 1 expected", 1,
         R"([{"0020000E": {"vr": "UI", "Value": [")" + series +
             R"("]}, "00201209": {"vr": "IS", "Value": [1]}}])"},
        {"fewer parts than the series holds",
         httpAnswer("200 OK", {multipartType}, multipartBody("abc", {part(0), part(1)})),
         "2 of 3 instances came", 2,
         R"([{"0020000E": {"vr": "UI", "Value": [")" + series +
             R"("]}, "00201209": {"vr": "IS", "Value": [3]}}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache.root());
        const LoopbackServer server(answering({c.answer}, c.search));
        fails(server, c.reason, c.whole);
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

// The viewer's side: the transfer runs on a thread of its own and stops when its owner goes.
TEST_F(BadServer, ARetrievalInTheBackgroundReportsAndStopsWhenDropped) {
    const std::string body = multipartBody("abc", {part(0), part(1)});
    const LoopbackServer server(answering(
        {httpAnswer("200 OK", {multipartType, "Content-Length: " + std::to_string(body.size())},
                    body.substr(0, body.size() - 200)),
         true}));
    ServerSettings settings;
    settings.stallSeconds = 30;
    auto retrieval =
        std::make_unique<SeriesRetrieval>(settings, SeriesUrl{server.url(), study, series}, cache);
    const auto start = std::chrono::steady_clock::now();
    while (retrieval->files().empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(retrieval->files().size(), 1U);
    EXPECT_FALSE(retrieval->progress().finished) << retrieval->progress().error;
    EXPECT_EQ(retrieval->progress().instances, 1);
    EXPECT_EQ(retrieval->folder(), (cache.root() / "series" / series).string());
    const auto dropped = std::chrono::steady_clock::now();
    retrieval.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(5));
    EXPECT_FALSE(cache.isComplete(series));
    EXPECT_EQ(cache.files(series).size(), 1U);
}

} // namespace
