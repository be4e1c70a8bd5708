#include "engine/core/files.h"
#include "engine/core/text.h"
#include "progress.h"
#include "readers.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kavero::offline {
namespace {

using Row = std::vector<std::string>;

// Tab-separated exports carry no quoting; comma-separated ones quote cells with "" for a quote.
std::vector<Row> Records(std::string_view text, char separator)
{
    std::vector<Row> rows;
    Row row;
    std::string cell;
    bool quoted = false;
    const bool quoting = separator == ',';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (quoting && c == '"' && cell.empty()) {
            quoted = true;
        } else if (c == separator) {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n') {
            if (!cell.empty() && cell.back() == '\r') {
                cell.pop_back();
            }
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            cell += c;
        }
    }
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

bool LooksLikeColumnName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// A damaged header cell takes its name from the "<name>_tags" column after it, where there is one;
// otherwise it stays unreadable and its column is ignored.
std::vector<std::string> Header(Row header)
{
    for (std::size_t i = 0; i < header.size(); ++i) {
        header[i] = engine::Text::Trim(header[i]);
        if (!LooksLikeColumnName(header[i]) && i + 1 < header.size()) {
            const std::string next = engine::Text::Trim(header[i + 1]);
            if (next.ends_with("_tags") && next.size() > 5) {
                header[i] = next.substr(0, next.size() - 5);
            }
        }
    }
    return header;
}

engine::OrderedJson List(std::string_view cell)
{
    engine::OrderedJson list = engine::OrderedJson::array();
    std::size_t start = 0;
    while (start <= cell.size()) {
        const std::size_t end = std::min(cell.find(',', start), cell.size());
        const std::string item = engine::Text::Trim(cell.substr(start, end - start));
        if (!item.empty()) {
            list.push_back(item);
        }
        start = end + 1;
    }
    return list;
}

constexpr std::string_view TextColumns[] = {"product_name",
                                            "product_name_lv",
                                            "product_name_en",
                                            "product_name_ru",
                                            "brands",
                                            "quantity",
                                            "product_quantity_unit",
                                            "serving_size",
                                            "ingredients_text",
                                            "ingredients_text_lv",
                                            "ingredients_text_en",
                                            "ingredients_text_ru",
                                            "nutriscore_grade",
                                            "image_front_url",
                                            "image_front_small_url"};
constexpr std::string_view NumberColumns[] = {"product_quantity", "serving_quantity", "additives_n",
                                              "ingredients_n"};
constexpr std::string_view ListColumns[] = {"categories_tags", "labels_tags",    "allergens_tags",
                                            "traces_tags",     "additives_tags", "ingredients_analysis_tags"};

bool In(std::string_view name, const auto& names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

void ReadCsv(const std::filesystem::path& file, Collection& into, Collection* also)
{
    std::string error;
    const auto text = engine::Files::ReadAll(file, &error);
    if (!text) {
        throw std::runtime_error(error);
    }
    const std::string_view firstLine = std::string_view(*text).substr(0, text->find('\n'));
    const char separator = firstLine.find('\t') != std::string_view::npos ? '\t' : ',';
    Progress::Run().Add(0, text->size());
    std::vector<Row> rows = Records(*text, separator);
    if (rows.empty()) {
        return;
    }
    const std::vector<std::string> header = Header(std::move(rows.front()));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        engine::OrderedJson document = {{"code", ""}};
        std::string code;
        std::string url;
        for (std::size_t i = 0; i < header.size() && i < row.size(); ++i) {
            const std::string& name = header[i];
            const std::string& cell = row[i];
            if (engine::Text::IsBlank(cell)) {
                continue;
            }
            if (name == "code") {
                code = engine::Text::Trim(cell);
            } else if (name == "url") {
                url = cell;
            } else if (In(name, TextColumns)) {
                document[name] = cell;
            } else if (name == "nutrition_grade_fr" && !document.contains("nutriscore_grade")) {
                document["nutriscore_grade"] = cell;
            } else if (In(name, NumberColumns)) {
                if (const auto number = Number(cell)) {
                    document[name] = *number;
                }
            } else if (In(name, ListColumns)) {
                document[name] = List(cell);
            } else if (IsKeptNutrient(name)) {
                if (const auto number = Number(cell); number && *number >= 0) {
                    document["nutriments"][name] = *number;
                }
            }
        }
        // Spreadsheets damaged some code cells (8,02E+12, lost leading zeros); the address keeps them whole.
        const std::string fromUrl = CodeFromUrl(url);
        document["code"] = fromUrl.empty() ? code : fromUrl;
        if (also) {
            also->Add(document);
        }
        into.Add(std::move(document));
        Progress::Run().Add(1);
    }
}

} // namespace kavero::offline
