#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Binding port 0 lets the system choose a free port; getsockname reads back which one, and it is
// written into port.
int listeningSocket(int& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 8) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("cannot listen on the loopback");
    }
    // sin_port is in network byte order.
    port = ntohs(address.sin_port);
    return socket;
}

// Waits up to milliseconds for the socket to be readable.
bool readable(int socket, int milliseconds) {
    pollfd watched{socket, POLLIN, 0};
    return ::poll(&watched, 1, milliseconds) > 0;
}

} // namespace

// After the close nothing listens there, though the system may hand the port out again later.
int unusedPort() {
    int port = 0;
    ::close(listeningSocket(port));
    return port;
}

// Members are initialized in declaration order, so port_ and listener_ are set before thread_
// starts serve(); thread_ must remain the last member declared.
LoopbackServer::LoopbackServer(std::function<ScriptedReply(const std::string&)> answer)
    : answer_(std::move(answer)), listener_(listeningSocket(port_)), thread_([this] { serve(); }) {}

LoopbackServer::~LoopbackServer() {
    // stop_ is atomic because serve reads it on the other thread; join returns once serve next
    // checks it.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void LoopbackServer::serve() {
    while (!stop_) {
        // Polling with a 20 ms timeout, rather than blocking in accept, lets the loop notice
        // stop_.
        if (!readable(listener_, 20)) continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        ++connections_;
        answer(connection);
        ::close(connection);
        ++connectionsEnded_;
    }
}

void LoopbackServer::answer(int connection) {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops at the blank line ending the head, 64 KiB, 10 s, or stop; any request body is left
    // unread. A client that closes before then gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
           std::chrono::steady_clock::now() < deadline && !stop_) {
        if (!readable(connection, 20)) continue;
        char buffer[4096];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // Only the request line goes to the test: the text up to the first CRLF, or everything read
    // when none came.
    const ScriptedReply reply = answer_(request.substr(0, request.find("\r\n")));
    std::size_t sent = 0;
    const bool dripping = reply.dripEvery.count() > 0;
    while (sent < reply.bytes.size() && !stop_) {
        const bool drip = dripping && sent >= reply.dripFrom;
        if (drip) std::this_thread::sleep_for(reply.dripEvery);
        // With dripFrom 10, dripBytes 1 and dripEvery 5 ms, the first send offers bytes 0 to 9 at
        // once, then each further byte follows a 5 ms pause. Without dripping, each send offers
        // everything left.
        const std::size_t piece = drip       ? reply.dripBytes
                                  : dripping ? reply.dripFrom - sent
                                             : reply.bytes.size() - sent;
        const ssize_t wrote = ::send(connection, reply.bytes.data() + sent,
                                     std::min(piece, reply.bytes.size() - sent), MSG_NOSIGNAL);
        if (wrote <= 0) return;
        sent += static_cast<std::size_t>(wrote);
    }
    // Held open: bounded, in case the client never gives up.
    const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // While holding, incoming bytes are read and dropped; a recv of zero or an error means the
    // client closed.
    while (reply.hold && !stop_ && std::chrono::steady_clock::now() < holdUntil) {
        if (readable(connection, 20)) {
            char buffer[4096];
            if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return; // the client left
        }
    }
}
