#pragma once
// A scripted HTTP server on the loopback for the client's failure cases: each connection's
// request head is read, and the answer the test gives for its request line is sent as it stands
// or dripped piece by piece; then the connection closes, or is held open without a further byte
// until the server stops.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

struct ScriptedReply {
    std::string bytes;
    bool hold = false; // keep the connection open, silent
    // After the first dripFrom bytes, sent dripBytes at a time, one piece every dripEvery (at
    // once when zero).
    std::size_t dripBytes = 1;
    std::chrono::milliseconds dripEvery{0};
    std::size_t dripFrom = 0;
};

class LoopbackServer {
  public:
    explicit LoopbackServer(std::function<ScriptedReply(const std::string& requestLine)> answer);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dicom-web"; }
    int connections() const { return connections_; }
    // Connections answered and closed, or left by the client while held.
    int connectionsEnded() const { return connectionsEnded_; }

  private:
    void serve();
    void answer(int connection);

    std::function<ScriptedReply(const std::string&)> answer_;
    int port_ = 0; // set as the listener is made
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> connectionsEnded_{0};
    std::thread thread_;
};

// A port nothing listens on (bound and closed again).
int unusedPort();
