#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kavero {

/// How much concern an additive raises; `High` caps the product score.
enum class Risk { None = 0, Limited = 1, Moderate = 2, High = 3, Unknown = 4 };

/// The enumeration name ("None", "Limited", ...); keys such as "risk.high" use it in lower case.
std::string_view RiskName(Risk risk);

/// One additive's facts. `Role` and `Reason` are vocabulary ("colour", "nitrosamines"), shown through the
/// keys "role." + role and "reason." + reason; "unknown" for an additive outside the built-in table.
struct AdditiveInfo {
    std::string Code;
    std::string Name;
    std::string Role;
    kavero::Risk Risk = kavero::Risk::Unknown;
    std::string Reason;

    bool operator==(const AdditiveInfo&) const = default;
};

/// The 74 E-numbers the app rates itself, and the canonical form of additive tags.
class Additives {
public:
    /// Upper-case code → the table's entry; built once, never changed.
    static const std::map<std::string, AdditiveInfo, std::less<>>& Map();

    /// The canonical code of a tag: "en:e330" → "E330", " e450i " → "E450", "en:e160aii" → "E160A";
    /// a trailing Roman sub-number is dropped only when that leads to a table entry ("E1400" stays).
    static std::string Normalize(std::string_view tag);
    /// Never fails: the table's entry, or an `Unknown` entry named by the database's English name.
    static AdditiveInfo Get(std::string_view code);
    /// The code for display, with a trailing letter in lower case ("E150D" → "E150d").
    static std::string Pretty(std::string_view code);
    /// The name in the current language: string table, then database, then the table's English name.
    static std::string LocalName(const AdditiveInfo& a);
    /// The role in the current language; outside the table, the database's class names in lower case.
    static std::string LocalRole(const AdditiveInfo& a);

private:
    static void Add(std::map<std::string, AdditiveInfo, std::less<>>& map, std::string_view code,
                    std::string_view name, std::string_view role, kavero::Risk risk, std::string_view reason);
};

} // namespace kavero
