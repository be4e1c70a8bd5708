/*
 * Picks the base addresses at each call: an override if one is set, else the built-in default; the
 * web pages have no override.
 */
#include "kavero/app/hosts.h"

namespace kavero {
namespace {

std::string api;
std::string searchApi;

std::string WithoutTrailingSlash(std::string_view url)
{
    // Removes every trailing slash, so a lone "/" ends up empty and restores the default.
    while (!url.empty() && url.back() == '/') {
        url.remove_suffix(1);
    }
    return std::string(url);
}

} // namespace

std::string Hosts::Api()
{
    return api.empty() ? std::string(DefaultApi) : api;
}

std::string Hosts::SearchApi()
{
    return searchApi.empty() ? std::string(DefaultSearchApi) : searchApi;
}

std::string Hosts::Web()
{
    return std::string(DefaultWeb);
}

void Hosts::SetApi(std::string_view url)
{
    api = WithoutTrailingSlash(url);
}

void Hosts::SetSearchApi(std::string_view url)
{
    searchApi = WithoutTrailingSlash(url);
}

void Hosts::ResetForTests()
{
    api.clear();
    searchApi.clear();
}

} // namespace kavero
