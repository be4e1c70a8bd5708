#pragma once

#include <string>
#include <string_view>

namespace kavero {

/// The database's hosts: configuration with the real defaults, overridden from the command line
/// (`--api`, `--search-api`) or the environment, so that tests can point them at 127.0.0.1.
class Hosts {
public:
    static constexpr std::string_view DefaultApi = "https://world.openfoodfacts.org";
    static constexpr std::string_view DefaultSearchApi = "https://search.openfoodfacts.org";
    static constexpr std::string_view DefaultWeb = "https://world.openfoodfacts.org";

    /// The product API, without a trailing "/".
    static std::string Api();
    /// The search service, without a trailing "/".
    static std::string SearchApi();
    /// The database's web pages.
    static std::string Web();

    /// An empty value restores the default.
    static void SetApi(std::string_view url);
    static void SetSearchApi(std::string_view url);
    static void ResetForTests();
};

} // namespace kavero
