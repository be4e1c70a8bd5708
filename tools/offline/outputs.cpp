#include "outputs.h"

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/recognition/package_search.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace kavero::offline {
namespace {

using engine::OrderedJson;

std::string Dump(const OrderedJson& json)
{
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void Write(const std::filesystem::path& file, std::string_view text)
{
    std::string error;
    if (!engine::Files::WriteAtomic(file, text, &error)) {
        throw std::runtime_error(error);
    }
}

std::string FirstBrand(const OrderedJson& document)
{
    const auto brands = document.find("brands");
    if (brands == document.end()) {
        return {};
    }
    if (brands->is_array()) {
        return brands->empty() || !(*brands)[0].is_string()
                   ? std::string()
                   : engine::Text::Trim((*brands)[0].get<std::string>());
    }
    if (!brands->is_string()) {
        return {};
    }
    const std::string text = brands->get<std::string>();
    const std::size_t comma = text.find(',');
    return engine::Text::Trim(comma != std::string::npos && comma > 0 ? text.substr(0, comma) : text);
}

std::string Text(const OrderedJson& document, const char* key)
{
    const auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

void WriteGzip(const std::filesystem::path& file, std::string_view text)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflate failed");
    }
    std::string compressed(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    Write(file, compressed);
}

void WriteShards(const Collection& set, const std::filesystem::path& resources)
{
    // One shard in memory at a time: a set of millions of products stays as compact text until written.
    std::map<std::string, std::vector<const std::pair<const std::string, std::string>*>> shards;
    for (const auto& entry : set.Documents()) {
        shards[entry.first.substr(entry.first.size() - 2)].push_back(&entry);
    }
    const auto folder = resources / "Offline";
    std::filesystem::create_directories(folder);
    std::set<std::string> written;
    for (const auto& [key, entries] : shards) {
        OrderedJson shard = OrderedJson::object();
        for (const auto* entry : entries) {
            shard[entry->first] = OrderedJson::parse(entry->second);
        }
        const std::string name = key + ".json.gz";
        WriteGzip(folder / name, Dump(shard));
        written.insert(name);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.ends_with(".json.gz") && !written.contains(name)) {
            std::filesystem::remove(entry.path());
        }
    }
    Write(folder / "info.json", Dump(OrderedJson{{"count", set.Documents().size()}}) + "\n");
}

void WriteIndex(const Collection& set, const std::filesystem::path& resources)
{
    OrderedJson items = OrderedJson::array();
    for (const auto& [code, text] : set.Documents()) {
        const OrderedJson document = OrderedJson::parse(text);
        const std::string name = NameOf(document);
        const std::string brand = FirstBrand(document);
        const std::string quantity = engine::Text::Trim(Text(document, "quantity"));
        std::string image = Text(document, "image_front_small_url");
        if (image.empty()) {
            image = Text(document, "image_front_url");
        }
        OrderedJson item = {{"code", code}, {"name", name}, {"brand", brand}, {"quantity", quantity}};
        if (!image.empty()) {
            item["image"] = image;
        }
        item["terms"] = PackageSearch::Normalize(name + " " + brand + " " + quantity);
        items.push_back(std::move(item));
    }
    WriteGzip(resources / "PackageIndex.json.gz", Dump(OrderedJson{{"items", std::move(items)}}));
}

void WriteAlternatives(const Collection& set, const std::filesystem::path& resources)
{
    std::map<std::string, std::vector<std::pair<int, std::string>>> byCategory;
    for (const auto& [code, text] : set.Documents()) {
        const Product p = OpenFoodFacts::Parse(text);
        if (!p) {
            continue;
        }
        const ProductScore s = ProductScore::Compute(*p);
        if (!s.HasRating) {
            continue;
        }
        for (const std::string& category : p->Categories) {
            byCategory["en:" + category].emplace_back(s.Total, code);
        }
    }
    OrderedJson cats = OrderedJson::array();
    for (auto& [category, listed] : byCategory) {
        // Best first; equal scores by code, so that a rebuild gives the same file.
        std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        OrderedJson items = OrderedJson::array();
        for (const auto& [score, code] : listed) {
            items.push_back(code + "|" + std::to_string(score));
        }
        cats.push_back({{"c", category}, {"i", std::move(items)}});
    }
    std::filesystem::create_directories(resources / "Offline");
    WriteGzip(resources / "Offline" / "alternatives.json.gz", Dump(OrderedJson{{"cats", std::move(cats)}}));
}

bool WriteDemo(const Collection& set, std::string_view from, std::string_view code,
               const std::filesystem::path& resources, const Collection* categories)
{
    const auto found = set.Documents().find(std::string(from));
    if (found == set.Documents().end()) {
        return false;
    }
    OrderedJson product = OrderedJson::parse(found->second);
    if (categories != nullptr) {
        if (const auto other = categories->Documents().find(std::string(from)); other != categories->Documents().end()) {
            const OrderedJson source = OrderedJson::parse(other->second);
            const auto tags = source.find("categories_tags");
            if (tags != source.end() && tags->is_array() && !tags->empty()) {
                product["categories_tags"] = *tags;
            }
        }
    }
    product["code"] = std::string(code);
    const OrderedJson answer = {{"code", std::string(code)},
                                {"product", std::move(product)},
                                {"status", 1},
                                {"status_verbose", "product found"}};
    Write(resources / "Demo" / (std::string(code) + ".json"),
          answer.dump(1, ' ', false, OrderedJson::error_handler_t::replace) + "\n");
    return true;
}

} // namespace kavero::offline
