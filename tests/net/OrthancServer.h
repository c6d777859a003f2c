#pragma once
// Debian's Orthanc with its DICOMweb plugin, started for the tests on the loopback: a storage
// folder of its own, a free port, no DICOM port, HTTP basic authentication with one user. It is
// stopped when the object goes.
#include "TemporaryFolder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class OrthancServer {
  public:
    static constexpr const char* user = "alice";
    static constexpr const char* password = "wonderland";

    // Why Orthanc cannot be run here (not installed); nothing when it can.
    static std::optional<std::string> missing();

    explicit OrthancServer(const std::filesystem::path& folder);
    ~OrthancServer();
    OrthancServer(const OrthancServer&) = delete;
    OrthancServer& operator=(const OrthancServer&) = delete;

    // True once it answers (waited for at most 30 s).
    bool started() const { return started_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string dicomWebRoot() const { return url() + "/dicom-web"; }
    std::string log() const;
    // Stores a DICOM file; false when Orthanc refuses it.
    bool store(const std::string& bytes) const;

  private:
    std::filesystem::path folder_;
    int port_ = 0;
    pid_t process_ = -1;
    bool started_ = false;
};

// An Orthanc server shared by the tests of a suite, storing in a temporary folder of its own:
// started by the suite's set-up, or the reason it cannot run here.
struct SuiteOrthanc {
    std::unique_ptr<TemporaryFolder> folder;
    std::unique_ptr<OrthancServer> server;
    std::string skipped;

    // False when Orthanc is missing (skipped says why) or did not start (a failure).
    bool start();
    void stop() {
        server.reset();
        folder.reset();
    }
};
