#include "engine/net/web_request.h"

#include <cstdlib>
#include <curl/curl.h>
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
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBody));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, _errorBuffer);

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
        if (_status < 200 || _status >= 300) {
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
        _error = _errorBuffer[0] ? std::string(_errorBuffer) : std::string(curl_easy_strerror(code));
    }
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
