#pragma once

#include "engine/core/routine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

/// One HTTP GET, run on libcurl's multi interface inside the frame loop: nothing waits on the
/// network, the transfer advances whenever a routine awaiting it is checked (once per frame).
/// TLS peers are verified, at most `MaxRedirects` redirects are followed (http and https only; never
/// from https down to http), and a body above `MaxBody` bytes ends the transfer as a failure. Destroying the request cancels it, so a
/// routine that is stopped while it awaits one leaves nothing running.
///
///     WebRequest request(url, 12);
///     request.SetHeader("User-Agent", agent);
///     co_await request.Send();
///     if (request.Succeeded()) Use(request.Body());
class WebRequest {
public:
    static constexpr std::size_t MaxBody = 8u * 1024u * 1024u;
    static constexpr long MaxRedirects = 5;

    WebRequest(std::string url, double timeoutSeconds);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    void SetHeader(std::string_view name, std::string_view value);
    /// Follows redirects only to the same scheme, host and port: an answer that sends the request
    /// elsewhere ends it as a failure.
    void SetSameOriginRedirects(bool sameOrigin) { _sameOrigin = sameOrigin; }

    /// Suspends the awaiting routine until the request has ended.
    struct Awaiter {
        WebRequest* request;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Routine::Handle handle) const;
        void await_resume() const noexcept {}
    };

    /// Starts the transfer (at most once); await the result to wait for its end. Without a network
    /// (`Net::Offline`) the request ends at once as a failure.
    Awaiter Send();

    bool Done() const { return _done; }
    /// Ended with an answer whose HTTP status is 2xx.
    bool Succeeded() const { return _done && _transportOk && _status >= 200 && _status < 300; }
    /// The HTTP status of the final answer; 0 when there was none (no connection, time-out, cap).
    long Status() const { return _status; }
    bool TimedOut() const { return _timedOut; }
    const std::string& Body() const { return _body; }
    /// Why the request failed: the transport's message, or "HTTP " + status.
    const std::string& Error() const { return _error; }
    const std::string& Url() const { return _url; }
    /// A header of the final answer; empty when it has none or no answer came.
    std::string Header(std::string_view name) const;
    /// The seconds the final answer asks the client to wait before it asks again ("Retry-After"),
    /// when it says so in a form that can be read.
    std::optional<double> RetryAfter() const;

private:
    friend struct NetMulti;
    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self);
    void Finish(int curlCode);
    bool FollowSameOrigin();
    void Fail(std::string message);

    std::string _url;
    double _timeout;
    std::vector<std::pair<std::string, std::string>> _headers;
    void* _easy = nullptr;       // CURL*
    void* _headerList = nullptr; // curl_slist*
    bool _sent = false;
    bool _done = false;
    bool _transportOk = false;
    bool _timedOut = false;
    bool _overCap = false;
    bool _sameOrigin = false;
    int _redirects = 0;
    double _deadline = 0; // steady-clock seconds
    long _status = 0;
    std::string _body;
    std::string _error;
    char _errorBuffer[256] = {};
};

/// The network as the app sees it.
namespace Net {

/// "The device reports no network": `--offline` or `KAVERO_OFFLINE=1`. The network counts as
/// present otherwise.
bool Offline();
void SetOffline(bool offline);
/// Forgets the override so that `KAVERO_OFFLINE` is read again (tests).
void ResetForTests();

/// Advances every running transfer without waiting and marks the ones that ended.
void Poll();
/// Transfers that are running now.
std::size_t ActiveCount();

/// A "Retry-After" value as seconds from `nowUnix` (seconds since 1970): a number of seconds or an
/// HTTP date; a moment already past is 0; none when the value is neither.
std::optional<double> ParseRetryAfter(std::string_view value, std::int64_t nowUnix);

/// Percent-encoding per RFC 3986: every byte but the unreserved characters (letters, digits, "-",
/// ".", "_", "~") becomes %XX.
std::string EscapeUrl(std::string_view text);

} // namespace Net
} // namespace engine
