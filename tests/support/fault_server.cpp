#include "support/fault_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace kavero::testing {
namespace {

constexpr int StepMs = 20;
constexpr std::size_t MaxHead = 64 * 1024;

} // namespace

FaultServer::FaultServer(Script script) : _script(std::move(script))
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (_listener >= 0 && ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(_listener, 16) == 0 &&
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        _port = ntohs(address.sin_port);
    }
    _acceptor = std::thread([this] { Accept(); });
}

FaultServer::~FaultServer()
{
    _stopping = true;
    _wake.notify_all();
    _acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_mutex);
        for (const int fd : _open) {
            ::shutdown(fd, SHUT_RDWR);
        }
        threads.swap(_threads);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (_listener >= 0) {
        ::close(_listener);
    }
}

std::string FaultServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(_port);
}

std::string FaultServer::Head(std::string_view statusLine, const std::vector<std::string>& headers)
{
    std::string head = "HTTP/1.1 " + std::string(statusLine) + "\r\n";
    for (const auto& header : headers) {
        head += header + "\r\n";
    }
    return head + "\r\n";
}

void FaultServer::Accept()
{
    while (!_stopping && _listener >= 0) {
        pollfd ready{_listener, POLLIN, 0};
        if (::poll(&ready, 1, StepMs) <= 0) {
            continue;
        }
        const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ++_connections;
        std::lock_guard lock(_mutex);
        _open.push_back(fd);
        _threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void FaultServer::Serve(int fd)
{
    Connection connection(fd, *this);
    // The request's head, then the script.
    char buffer[4096];
    while (!_stopping && connection._request.find("\r\n\r\n") == std::string::npos &&
           connection._request.size() < MaxHead) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, StepMs) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        connection._request.append(buffer, static_cast<std::size_t>(n));
    }
    if (!_stopping && connection._request.find("\r\n\r\n") != std::string::npos) {
        _script(connection);
    }
    if (!connection._reset) {
        std::lock_guard lock(_mutex);
        std::erase(_open, fd);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

bool FaultServer::Connection::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (_server._stopping || _reset) {
            return false;
        }
        pollfd ready{_fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, StepMs);
        if (polled < 0) {
            return false;
        }
        if (polled == 0) {
            continue;
        }
        if (ready.revents & (POLLERR | POLLHUP)) {
            return false;
        }
        const ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return false;
        }
        _server._sent += static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FaultServer::Connection::Wait(double seconds)
{
    std::unique_lock lock(_server._mutex);
    return !_server._wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [this] { return _server._stopping.load(); });
}

void FaultServer::Connection::Reset()
{
    if (_reset) {
        return;
    }
    // A zero linger time makes close() send RST and drop what is still unsent.
    linger hard{1, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    std::lock_guard lock(_server._mutex);
    std::erase(_server._open, _fd);
    ::close(_fd);
    _reset = true;
}

} // namespace kavero::testing

namespace kavero::testing::faults {

std::string Answer(std::string_view statusLine, const std::vector<std::string>& headers,
                   std::string_view body)
{
    std::vector<std::string> all = headers;
    all.push_back("Content-Length: " + std::to_string(body.size()));
    all.emplace_back("Connection: close");
    return FaultServer::Head(statusLine, all) + std::string(body);
}

std::string ChunkedHead(std::string_view statusLine)
{
    return FaultServer::Head(
        statusLine, {"Content-Type: application/json", "Transfer-Encoding: chunked", "Connection: close"});
}

std::string Chunked(std::string_view body, std::size_t chunkSize)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    while (!body.empty()) {
        const std::string_view piece = body.substr(0, chunkSize);
        std::string size;
        for (std::size_t n = piece.size(); n > 0; n >>= 4) {
            size.insert(size.begin(), Hex[n & 0xF]);
        }
        out += size + "\r\n" + std::string(piece) + "\r\n";
        body.remove_prefix(piece.size());
    }
    return out + "0\r\n\r\n";
}

std::string GzipOfBlanks(std::size_t bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string blanks(1 << 20, ' ');
    std::string out;
    char buffer[1 << 16];
    while (true) {
        const std::size_t piece = std::min(bytes, blanks.size());
        bytes -= piece;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blanks.data()));
        stream.avail_in = static_cast<uInt>(piece);
        const int flush = bytes == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH || result == Z_STREAM_ERROR) {
            break;
        }
    }
    deflateEnd(&stream);
    return out;
}

FaultServer::Script Serve(std::string answer)
{
    return [answer = std::move(answer)](FaultServer::Connection& c) {
        c.Send(answer);
    };
}

FaultServer::Script CloseAfter(std::string answer, std::size_t bytes)
{
    answer.resize(std::min(bytes, answer.size()));
    return Serve(std::move(answer));
}

FaultServer::Script ResetAfter(std::string answer, std::size_t bytes)
{
    answer.resize(std::min(bytes, answer.size()));
    return [answer = std::move(answer)](FaultServer::Connection& c) {
        c.Send(answer);
        // Let the bytes leave before the reset throws away what is still unsent.
        c.Wait(0.1);
        c.Reset();
    };
}

FaultServer::Script Drip(std::string answer, std::size_t from, double interval)
{
    return [answer = std::move(answer), from, interval](FaultServer::Connection& c) {
        const std::string_view all(answer);
        if (!c.Send(all.substr(0, from))) {
            return;
        }
        for (std::size_t i = from; i < all.size(); ++i) {
            if (!c.Wait(interval) || !c.Send(all.substr(i, 1))) {
                return;
            }
        }
    };
}

FaultServer::Script Endless(std::string head, std::string piece)
{
    return [head = std::move(head), piece = std::move(piece)](FaultServer::Connection& c) {
        if (!c.Send(head)) {
            return;
        }
        while (c.Send(piece)) {
        }
    };
}

FaultServer::Script ForFirst(int count, FaultServer::Script first, FaultServer::Script later)
{
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [seen, count, first = std::move(first), later = std::move(later)](FaultServer::Connection& c) {
        if (seen->fetch_add(1) < count) {
            first(c);
        } else {
            later(c);
        }
    };
}

} // namespace kavero::testing::faults
