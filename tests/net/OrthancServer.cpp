/*
 * Runs Orthanc as a child process for the tests and talks to it over HTTP. The constructor writes
 * an orthanc.json into the given folder and forks. The child execs the program with its stdout and
 * stderr sent to orthanc.log. The parent polls /system until it answers 200, the child exits or 30
 * s pass. Every request goes through libcurl with the class's one user and password.
 * SuiteOrthanc::start first checks that the program and plugin exist, then builds a temporary
 * folder and the server inside it.
 */
#include "OrthancServer.h"

#include "ChildProcess.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Both paths are checked by missing(); the program is the one exec'd, the plugin the one named in
// the config.
constexpr const char* program = "/usr/sbin/Orthanc";
constexpr const char* plugin = "/usr/share/orthanc/plugins/libOrthancDicomWeb.so";

// Discards response bodies; returning size * count tells libcurl every byte was taken, where any
// other value would end the transfer as an error.
std::size_t ignoreBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// The HTTP status of a request (0 when nothing answered).
long request(const std::string& url, const std::string* postBody) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, OrthancServer::user);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, OrthancServer::password);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its 20 s timeout, which matters when other test threads
    // run.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreBody);
    if (postBody != nullptr) {
        // The size is set explicitly so a binary DICOM body with zero bytes is sent whole rather
        // than cut at its first zero; the string outlives curl_easy_perform, so no copy is needed.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(postBody->size()));
    }
    // Stays 0 when the transfer itself fails (refused connection, timeout), so callers comparing
    // against 200 treat that as not answered.
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

} // namespace

std::optional<std::string> OrthancServer::missing() {
    if (!fs::exists(program) || !fs::exists(plugin))
        return "Orthanc with its DICOMweb plugin is not installed (Debian packages orthanc, "
               "orthanc-dicomweb; ./di test installs them)";
    return std::nullopt;
}

// Storage and index share one folder under folder_; the port is chosen before the config is
// written because the config names it.
OrthancServer::OrthancServer(const fs::path& folder) : folder_(folder), port_(unusedPort()) {
    fs::create_directories(folder_ / "storage");
    const fs::path config = folder_ / "orthanc.json";
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before the child reads it.
    std::ofstream(config) << R"({
  "Name": "DI_Browser tests",
  "StorageDirectory": ")" << (folder_ / "storage").string()
                          << R"(",
  "IndexDirectory": ")" << (folder_ / "storage").string()
                          << R"(",
  "HttpPort": )" << port_ << R"(,
  "DicomServerEnabled": false,
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": true,
  "RegisteredUsers": { ")" << user
                          << R"(": ")" << password << R"(" },
  "HttpCompressionEnabled": false,
  "Plugins": [ ")" << plugin
                          << R"(" ],
  "DicomWeb": { "Enable": true, "Root": "/dicom-web/" }
})";
    const std::string logFile = (folder_ / "orthanc.log").string();
    process_ = ::fork();
    // In the child, descriptors 1 and 2 both go to the log; _exit(127) runs only if execl fails,
    // so the child never returns into the test code.
    if (process_ == 0) {
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(program, program, config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The loop is skipped when fork failed (process_ is -1), leaving started_ false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process_ > 0 && std::chrono::steady_clock::now() < deadline) {
        if (request(url() + "/system", nullptr) == 200) {
            started_ = true;
            break;
        }
        int status = 0;
        // A child that has already exited cannot answer, so waiting on it stops at once instead of
        // polling until the deadline; process_ = -1 marks it as reaped.
        if (::waitpid(process_, &status, WNOHANG) == process_) {
            process_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

OrthancServer::~OrthancServer() {
    endChild(process_);
}

std::string OrthancServer::log() const {
    std::ifstream file(folder_ / "orthanc.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool OrthancServer::store(const std::string& bytes) const {
    // Posts the raw file to /instances; only a 200 counts as stored.
    return request(url() + "/instances", &bytes) == 200;
}

bool SuiteOrthanc::start() {
    // A missing installation is a skip, not a failure: skipped carries the reason and no server is
    // built.
    if (const auto why = OrthancServer::missing()) {
        skipped = *why;
        return false;
    }
    folder = std::make_unique<TemporaryFolder>();
    server = std::make_unique<OrthancServer>(folder->path() / "orthanc");
    // A server that was built but did not answer is a test failure, reported with Orthanc's own
    // log.
    EXPECT_TRUE(server->started()) << server->log();
    return server->started();
}
