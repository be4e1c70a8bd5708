#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kavero::testing {

/// A bare TCP server on 127.0.0.1 that answers each connection with a scripted misbehaviour an HTTP
/// library would not produce: a body dripped byte by byte, a reset in the middle, a chunked body cut
/// short, a body without end. Every connection runs the script on a thread of its own, once the
/// request's head has arrived; destroying the server ends every script at its next step.
class FaultServer {
public:
    class Connection {
    public:
        /// The request's head as received (request line and headers).
        const std::string& Request() const { return _request; }
        /// Writes all of `bytes`; false once the peer has gone or the server stops.
        bool Send(std::string_view bytes);
        /// Waits, ending early when the server stops; false then.
        bool Wait(double seconds);
        /// Ends the connection with a TCP reset instead of an orderly close.
        void Reset();

    private:
        friend class FaultServer;
        Connection(int fd, FaultServer& server) : _fd(fd), _server(server) {}
        int _fd;
        FaultServer& _server;
        std::string _request;
        bool _reset = false;
    };
    using Script = std::function<void(Connection&)>;

    explicit FaultServer(Script script);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    /// "http://127.0.0.1:" + the port.
    std::string Url() const;
    int Port() const { return _port; }
    /// Connections accepted so far.
    std::size_t Connections() const { return _connections; }
    /// Body and head bytes the scripts have written so far.
    std::size_t BytesSent() const { return _sent; }

    /// An HTTP/1.1 answer head with the given status line and header lines (each without "\r\n").
    static std::string Head(std::string_view statusLine, const std::vector<std::string>& headers);

private:
    void Accept();
    void Serve(int fd);

    Script _script;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<std::size_t> _connections{0};
    std::atomic<std::size_t> _sent{0};
    std::mutex _mutex;
    std::condition_variable _wake;
    std::vector<std::thread> _threads; // guarded by _mutex
    std::vector<int> _open;            // guarded by _mutex
    std::thread _acceptor;
};

} // namespace kavero::testing

namespace kavero::testing::faults {

/// A whole HTTP/1.1 answer: status line, the headers, "Content-Length" of the body, the body.
std::string Answer(std::string_view statusLine, const std::vector<std::string>& headers,
                   std::string_view body);
/// An answer head announcing a chunked body, and a body in that encoding (with its closing chunk).
std::string ChunkedHead(std::string_view statusLine = "200 OK");
std::string Chunked(std::string_view body, std::size_t chunkSize);
/// `bytes` of blanks in gzip form, compressed piece by piece (small in memory and on the wire).
std::string GzipOfBlanks(std::size_t bytes);

/// Sends `answer` whole and closes.
FaultServer::Script Serve(std::string answer);
/// Sends the first `bytes` of `answer` and closes in order.
FaultServer::Script CloseAfter(std::string answer, std::size_t bytes);
/// Sends the first `bytes` of `answer` and resets the connection.
FaultServer::Script ResetAfter(std::string answer, std::size_t bytes);
/// Sends the first `from` bytes of `answer` at once (the head, say), then the rest one byte each
/// `interval` seconds.
FaultServer::Script Drip(std::string answer, std::size_t from, double interval);
/// Sends `head`, then `piece` again and again until the peer goes away.
FaultServer::Script Endless(std::string head, std::string piece);
/// The first `count` connections get `first`, every later one `later`.
FaultServer::Script ForFirst(int count, FaultServer::Script first, FaultServer::Script later);

} // namespace kavero::testing::faults
