#include "support/test_server.h"

#include "engine/core/clock.h"
#include "engine/core/routine.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavero::testing {

TestServer::TestServer()
{
    // One request per connection: a stopped server need not wait for idle keep-alive connections.
    _server.set_keep_alive_max_count(1);
    _server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
        Seen seen;
        seen.path = request.path;
        seen.params = {request.params.begin(), request.params.end()};
        seen.userAgent = request.get_header_value("User-Agent");
        seen.target = request.target;
        std::lock_guard lock(_mutex);
        _seen.push_back(std::move(seen));
    });
}

TestServer::~TestServer()
{
    _server.stop();
    if (_thread.joinable()) {
        _thread.join();
    }
}

void TestServer::Start()
{
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    while (!_server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string TestServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(_port);
}

std::vector<TestServer::Seen> TestServer::Requests() const
{
    std::lock_guard lock(_mutex);
    return _seen;
}

std::size_t TestServer::Count() const
{
    std::lock_guard lock(_mutex);
    return _seen.size();
}

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // The socket stays bound, never listening, for the rest of the run: connections to the port are
    // refused, and no server of a test running beside this one can take the port over.
    return port;
}

bool PumpUntil(const std::function<bool()>& done, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) {
            return false;
        }
        engine::Time::Frame().BeginFrame(0.016);
        engine::Scheduler::Main().Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kavero::testing
