#include "kavero/app/loc.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/prefs.h"
#include "engine/core/resources.h"
#include "engine/core/system_language.h"

namespace kavero {
namespace {

struct Row {
    std::string lv;
    std::string en;
    std::string ru;
};

struct State {
    std::optional<std::unordered_map<std::string, Row>> rows;
    std::optional<std::string> code;
};

State& Current()
{
    static State state;
    return state;
}

std::string TextField(const engine::Json& row, const char* name)
{
    auto it = row.find(name);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Loaded at most once per run, whether it succeeds or not.
const std::unordered_map<std::string, Row>& Rows()
{
    auto& rows = Current().rows;
    if (rows) {
        return *rows;
    }
    rows.emplace();
    std::string error;
    const std::optional<engine::Json> table = engine::Resources::LoadJson("Strings", &error);
    if (!table && error.empty()) {
        engine::Log::Error("Resources/Strings.json missing");
        return *rows;
    }
    if (!table || !table->is_object()) {
        engine::Log::Error("Resources/Strings.json unreadable: " + (table ? "not an object" : error));
        return *rows;
    }
    const auto list = table->find("rows");
    if (list == table->end() || !list->is_array()) {
        return *rows;
    }
    for (const engine::Json& row : *list) {
        if (!row.is_object()) {
            continue;
        }
        (*rows)[TextField(row, "key")] = Row{TextField(row, "lv"), TextField(row, "en"), TextField(row, "ru")};
    }
    return *rows;
}

} // namespace

engine::Event<>& Loc::Changed()
{
    static engine::Event<> changed;
    return changed;
}

bool Loc::IsSupported(std::string_view code) { return std::ranges::find(Codes, code) != Codes.end(); }

const std::string& Loc::Code()
{
    auto& code = Current().code;
    if (!code) {
        code = Detect();
    }
    return *code;
}

std::string Loc::Detect()
{
    const std::string stored = engine::Prefs::GetString("lang");
    if (IsSupported(stored)) {
        return stored;
    }
    const std::string phone = PhoneLanguage();
    if (IsSupported(phone)) {
        return phone;
    }
    return "en";
}

std::string Loc::PhoneLanguage()
{
    std::string error;
    if (const auto language = engine::LocaleLanguage(&error)) {
        if (!language->empty()) {
            return engine::Text::ToLowerInvariant(*language);
        }
    } else {
        engine::Log::Warning("locale: " + error);
    }
    const std::string system = engine::SystemLanguage();
    return IsSupported(system) ? system : std::string();
}

std::string Loc::Text(std::string_view code, std::string_view key)
{
    const auto& rows = Rows();
    const auto it = rows.find(std::string(key));
    if (it == rows.end()) {
        return std::string(key);
    }
    const Row& row = it->second;
    const std::string& text = code == "ru" ? row.ru : code == "en" ? row.en : row.lv;
    return text.empty() ? row.en : text;
}

std::string Loc::TWith(std::string_view key, std::span<const engine::Text::FormatArg> args)
{
    if (!Has(key)) {
        return std::string(key);
    }
    const std::string text = Text(Code(), key);
    return args.empty() ? text : engine::Text::Format(text, args, Culture());
}

std::string Loc::TIn(std::string_view code, std::string_view key) { return Text(code, key); }

std::string Loc::In(std::string_view code, const std::function<std::string()>& compose)
{
    struct Restore {
        std::string previous;
        ~Restore() { Current().code = previous; }
    } restore{Code()};
    Current().code = std::string(code);
    return compose();
}

bool Loc::Has(std::string_view key) { return Rows().contains(std::string(key)); }

std::string_view Loc::Culture()
{
    const std::string& code = Code();
    if (code == "lv") {
        return "lv-LV";
    }
    if (code == "ru") {
        return "ru-RU";
    }
    return "en-GB";
}

void Loc::Select(std::string_view code)
{
    if (!IsSupported(code) || code == Code()) {
        return;
    }
    Current().code = std::string(code);
    engine::Prefs::SetString("lang", code);
    engine::Prefs::Save();
    Changed().Raise();
}

void Loc::Next()
{
    const auto it = std::ranges::find(Codes, Code());
    const std::size_t index = it == Codes.end() ? 0 : static_cast<std::size_t>(it - Codes.begin());
    Select(Codes[(index + 1) % Codes.size()]);
}

std::string Loc::Number(float value, int decimals)
{
    const std::string format = decimals <= 0 ? "0" : "0." + std::string(static_cast<std::size_t>(decimals), '#');
    return engine::Text::FormatNumber(value, format, Culture()).value_or(std::to_string(value));
}

void Loc::ResetForTests() { Current() = State{}; }

} // namespace kavero
