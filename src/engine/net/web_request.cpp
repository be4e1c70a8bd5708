#include "engine/net/web_request.h"

#include <chrono>
#include <cstdlib>
#include <curl/curl.h>
#include <algorithm>
#include <map>
#include <optional>

namespace engine {

// The one multi handle of the process and the requests it carries.
struct NetMulti {
    CURLM* multi = nullptr;
    std::map<CURL*, WebRequest*> running;

    // Never destroyed: requests held by routines may end during static destruction, after it.
    static NetMulti& Get()
    {
        static NetMulti* instance = new NetMulti;
        return *instance;
    }

    NetMulti()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
    }

    void Poll()
    {
        if (running.empty()) {
            return;
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            auto it = running.find(message->easy_handle);
            if (it == running.end()) {
                continue;
            }
            WebRequest* request = it->second;
            const CURLcode code = message->data.result;
            running.erase(it);
            curl_multi_remove_handle(multi, message->easy_handle);
            request->Finish(code);
        }
    }
};

namespace {

std::optional<bool> offlineOverride;

bool OfflineFromEnvironment()
{
    const char* value = std::getenv("KAVERO_OFFLINE");
    return value && std::string_view(value) == "1";
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Scheme, host and port of an absolute URL, or empty when it cannot be read.
std::string Origin(const std::string& url)
{
    CURLU* parsed = curl_url();
    if (!parsed) {
        return {};
    }
    std::string origin;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* value = nullptr;
            if (curl_url_get(parsed, part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) {
                origin.clear();
                break;
            }
            origin += value;
            origin += '|';
            curl_free(value);
        }
    }
    curl_url_cleanup(parsed);
    return origin;
}

// What went wrong, in words a log reader needs no libcurl to understand; the transport's own message
// follows it.
std::string_view Plainly(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "timed out";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "host not found";
    case CURLE_COULDNT_CONNECT:
        return "no connection";
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS handshake failed";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return "TLS certificate refused";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return "connection broken";
    case CURLE_PARTIAL_FILE:
        return "answer cut short";
    case CURLE_OUT_OF_MEMORY:
        // What libcurl says when one header line of the answer is longer than it will hold.
        return "answer too large";
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
        return "malformed answer";
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Another scheme than http(s), or an answer without an HTTP status line (HTTP/0.9).
        return "protocol refused";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    default:
        return {};
    }
}

bool IsHttps(std::string_view url)
{
    return url.size() >= 8 && curl_strnequal(url.data(), "https://", 8);
}

} // namespace

WebRequest::WebRequest(std::string url, double timeoutSeconds)
    : _url(std::move(url)), _timeout(timeoutSeconds)
{
}

WebRequest::~WebRequest()
{
    if (_easy) {
        NetMulti& net = NetMulti::Get();
        auto* easy = static_cast<CURL*>(_easy);
        if (net.running.erase(easy) > 0) {
            curl_multi_remove_handle(net.multi, easy);
        }
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(static_cast<curl_slist*>(_headerList));
}

void WebRequest::SetHeader(std::string_view name, std::string_view value)
{
    _headers.emplace_back(std::string(name), std::string(value));
}

WebRequest::Awaiter WebRequest::Send()
{
    if (_sent) {
        return Awaiter{this};
    }
    _sent = true;
    if (Net::Offline()) {
        Fail("no network");
        return Awaiter{this};
    }
    NetMulti& net = NetMulti::Get();
    CURL* easy = curl_easy_init();
    if (!easy || !net.multi) {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        Fail("network unavailable");
        return Awaiter{this};
    }
    _easy = easy;

    curl_slist* list = nullptr;
    for (const auto& [name, value] : _headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    _headerList = list;

    curl_easy_setopt(easy, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(_timeout * 1000.0));
    // Same-origin redirects are followed by hand (Finish), so each target can be checked first.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, _sameOrigin ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https request never continues in the clear.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(_url) ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBody));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, _errorBuffer);

    _deadline = SteadySeconds() + _timeout;
    if (curl_multi_add_handle(net.multi, easy) != CURLM_OK) {
        Fail("network unavailable");
        return Awaiter{this};
    }
    net.running.emplace(easy, this);
    // Starts connecting now; the rest happens on later polls.
    net.Poll();
    return Awaiter{this};
}

void WebRequest::Awaiter::await_suspend(Routine::Handle handle) const
{
    WebRequest* awaited = request;
    Routine::WaitUntil(handle, [awaited] {
        Net::Poll();
        return awaited->Done();
    });
}

std::size_t WebRequest::OnData(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* request = static_cast<WebRequest*>(self);
    const std::size_t bytes = size * count;
    if (request->_body.size() + bytes > MaxBody) {
        request->_overCap = true;
        return 0; // ends the transfer with a write error
    }
    request->_body.append(data, bytes);
    return bytes;
}

void WebRequest::Finish(int curlCode)
{
    auto* easy = static_cast<CURL*>(_easy);
    const auto code = static_cast<CURLcode>(curlCode);
    _done = true;
    if (code == CURLE_OK) {
        _transportOk = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &_status);
        if (_sameOrigin && _status >= 300 && _status < 400 && FollowSameOrigin()) {
            return;
        }
        if (_error.empty() && (_status < 200 || _status >= 300)) {
            _error = "HTTP " + std::to_string(_status);
        }
        return;
    }
    _timedOut = code == CURLE_OPERATION_TIMEDOUT;
    _status = 0;
    _body.clear();
    if (_overCap || code == CURLE_FILESIZE_EXCEEDED) {
        _error = "body larger than " + std::to_string(MaxBody) + " bytes";
    } else {
        const std::string detail = _errorBuffer[0] ? std::string(_errorBuffer) : std::string(curl_easy_strerror(code));
        const std::string_view plainly = Plainly(code);
        _error = plainly.empty() ? detail : std::string(plainly) + ": " + detail;
    }
}

// Restarts the transfer at the redirect's target when it has the same origin; false (with the reason
// in `_error`) when the answer ends the request.
bool WebRequest::FollowSameOrigin()
{
    auto* easy = static_cast<CURL*>(_easy);
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) {
        return false;
    }
    const std::string target = location;
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    const std::string from = current ? current : _url;
    if (_redirects >= MaxRedirects) {
        _error = "HTTP " + std::to_string(_status) + ": more than " + std::to_string(MaxRedirects) + " redirects";
        return false;
    }
    const std::string origin = Origin(from);
    if (origin.empty() || Origin(target) != origin) {
        _error = "HTTP " + std::to_string(_status) + ": redirect to another host refused: " + target;
        return false;
    }
    const double left = _deadline - SteadySeconds();
    if (left <= 0) {
        _timedOut = true;
        _error = "timed out";
        return false;
    }
    ++_redirects;
    _body.clear();
    _status = 0;
    _transportOk = false;
    _done = false;
    _errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(left * 1000.0)));
    NetMulti& net = NetMulti::Get();
    if (curl_multi_add_handle(net.multi, easy) != CURLM_OK) {
        _done = true;
        _error = "network unavailable";
        return true;
    }
    net.running.emplace(easy, this);
    return true;
}

std::string WebRequest::Header(std::string_view name) const
{
    if (!_done || !_transportOk || !_easy) {
        return {};
    }
    curl_header* header = nullptr;
    const std::string wanted(name);
    if (curl_easy_header(static_cast<CURL*>(_easy), wanted.c_str(), 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        !header || !header->value) {
        return {};
    }
    return header->value;
}

std::optional<double> WebRequest::RetryAfter() const
{
    const std::string value = Header("Retry-After");
    if (value.empty()) {
        return std::nullopt;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return Net::ParseRetryAfter(value, now);
}

void WebRequest::Fail(std::string message)
{
    _done = true;
    _error = std::move(message);
}

namespace Net {

bool Offline()
{
    return offlineOverride.value_or(OfflineFromEnvironment());
}

void SetOffline(bool offline)
{
    offlineOverride = offline;
}

void ResetForTests()
{
    offlineOverride.reset();
}

void Poll()
{
    NetMulti::Get().Poll();
}

std::size_t ActiveCount()
{
    return NetMulti::Get().running.size();
}

std::optional<double> ParseRetryAfter(std::string_view value, std::int64_t nowUnix)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        // Absurd lengths are as good as "very long"; the caller bounds the wait anyway.
        return value.size() > 9 ? 1e9 : static_cast<double>(std::stol(std::string(value)));
    }
    const std::string text(value);
    const time_t when = curl_getdate(text.c_str(), nullptr);
    if (when == -1) {
        return std::nullopt;
    }
    return std::max(0.0, static_cast<double>(static_cast<std::int64_t>(when) - nowUnix));
}

std::string EscapeUrl(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += Hex[byte >> 4];
            escaped += Hex[byte & 0xF];
        }
    }
    return escaped;
}

} // namespace Net
} // namespace engine
