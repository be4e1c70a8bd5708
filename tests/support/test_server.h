#pragma once

#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavero::testing {

/// A real HTTP server on 127.0.0.1 at a free port, run on its own thread for one test. Register the
/// handlers on `Http()` before `Start()`. Every request is recorded.
class TestServer {
public:
    struct Seen {
        std::string path;
        std::multimap<std::string, std::string> params;
        std::string userAgent;
        std::string target; // the path and query as sent
    };

    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server& Http() { return _server; }
    void Start();
    /// "http://127.0.0.1:" + the port.
    std::string Url() const;
    std::vector<Seen> Requests() const;
    std::size_t Count() const;

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::vector<Seen> _seen;
};

/// A port on 127.0.0.1 that nothing listens on, held for the rest of the run so that nothing can.
int FreePort();

/// Ticks the main scheduler (advancing the frame clock a little each tick) until `done` holds or
/// `seconds` of real time have passed; returns whether it held.
bool PumpUntil(const std::function<bool()>& done, double seconds = 10);

} // namespace kavero::testing
