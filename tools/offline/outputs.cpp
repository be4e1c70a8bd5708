#include "outputs.h"

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/products/package_search.h"
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <libdeflate.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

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

using Entry = std::pair<const std::string, std::string_view>;

// Runs work(i) for i in [0, count) on a few threads; the first error is rethrown here. Each i writes
// only its own result, so the output does not depend on the order the threads run in.
template <typename Work> void ParallelFor(std::size_t count, Work work)
{
    const std::size_t threads =
        std::min<std::size_t>({count, 8, std::max(1u, std::thread::hardware_concurrency())});
    std::atomic<std::size_t> next = 0;
    std::exception_ptr error;
    std::mutex errorLock;
    const auto run = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!error) {
                    error = std::current_exception();
                }
                next = count;
            }
        }
    };
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        pool.emplace_back(run);
    }
    run();
    pool.clear();
    if (error) {
        std::rethrow_exception(error);
    }
}

// The entries of a map by code in code order, in slices of about `size`, for ParallelFor.
template <typename Map> auto Slices(const Map& map, std::size_t size)
{
    std::vector<std::vector<const typename Map::value_type*>> slices;
    for (const auto& entry : map) {
        if (slices.empty() || slices.back().size() == size) {
            slices.emplace_back().reserve(size);
        }
        slices.back().push_back(&entry);
    }
    return slices;
}

} // namespace

void WriteGzip(const std::filesystem::path& file, std::string_view text)
{
    // libdeflate at its fastest level: the same gzip format at three times the speed of its level 6,
    // for files about 12 % larger (the shipped shards 1.8 MB instead of 1.6).
    constexpr int Level = 1;
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(Level), &libdeflate_free_compressor);
    if (!compressor) {
        throw std::runtime_error("deflate failed");
    }
    // Not cleared first: only the bytes written are touched.
    const std::size_t bound = libdeflate_gzip_compress_bound(compressor.get(), text.size());
    const std::unique_ptr<char[]> compressed(new char[bound]);
    const std::size_t size = libdeflate_gzip_compress(compressor.get(), text.data(), text.size(), compressed.get(), bound);
    if (size == 0) {
        throw std::runtime_error("deflate failed");
    }
    Write(file, std::string_view(compressed.get(), size));
}

void WriteShards(const Collection& set, const std::filesystem::path& resources)
{
    std::map<std::string, std::vector<const Entry*>> byKey;
    for (const auto& entry : set.Documents()) {
        byKey[entry.first.substr(entry.first.size() - 2)].push_back(&entry);
    }
    const std::vector<std::pair<std::string, std::vector<const Entry*>>> shards(byKey.begin(), byKey.end());
    const auto folder = resources / "Offline";
    std::filesystem::create_directories(folder);
    std::mutex progressLock;
    ParallelFor(shards.size(), [&](std::size_t i) {
        // The documents are minified JSON already and the codes plain digits: the shard object is their
        // concatenation, with no second serialisation.
        std::size_t size = 2;
        for (const Entry* entry : shards[i].second) {
            size += entry->first.size() + entry->second.size() + 4;
        }
        std::string shard;
        shard.reserve(size);
        shard += '{';
        for (const Entry* entry : shards[i].second) {
            if (shard.size() > 1) {
                shard += ',';
            }
            shard += '"';
            shard += entry->first;
            shard += "\":";
            shard += entry->second;
        }
        shard += '}';
        WriteGzip(folder / (shards[i].first + ".json.gz"), shard);
        const std::lock_guard lock(progressLock);
        Progress::Run().Add(shards[i].second.size());
    });
    std::set<std::string> written;
    for (const auto& [key, entries] : shards) {
        written.insert(key + ".json.gz");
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
    const auto slices = Slices(set.DocumentFacts(), 2048);
    std::vector<std::string> texts(slices.size());
    std::vector<std::vector<PackageIndex::Item>> items(slices.size());
    std::vector<std::vector<PackageIndex::Forms>> forms(slices.size());
    std::mutex progressLock;
    ParallelFor(slices.size(), [&](std::size_t i) {
        // Brands and quantities repeat: each is normalised once a slice, in both forms (as written, and
        // as the app reads it back with its entities decoded).
        std::unordered_map<std::string_view, std::pair<std::string, std::string>> brands;
        std::unordered_map<std::string_view, std::string> quantities;
        const auto forms2 = [](std::string_view text) {
            std::pair<std::string, std::string> both{PackageSearch::Normalize(text), {}};
            both.second = text.find('&') == std::string::npos
                              ? both.first
                              : PackageSearch::Normalize(engine::Text::HtmlDecode(text));
            return both;
        };
        // Each item is dumped on its own; joined with commas they are the dump of the whole array.
        std::string& text = texts[i];
        items[i].reserve(slices[i].size());
        forms[i].reserve(slices[i].size());
        for (const auto* entry : slices[i]) {
            const Collection::KeptFacts& facts = entry->second;
            const std::string_view name = facts.name;
            const std::string_view brand = facts.brand;
            const std::string_view quantity = facts.quantity;
            const std::string_view image = facts.image;
            // The normal form works word by word, and the blanks between the parts end words: the
            // terms are the parts' forms joined.
            const auto nameForms = forms2(name);
            auto brandForms = brands.find(brand);
            if (brandForms == brands.end()) {
                brandForms = brands.emplace(brand, forms2(brand)).first;
            }
            auto quantityForm = quantities.find(quantity);
            if (quantityForm == quantities.end()) {
                quantityForm = quantities.emplace(quantity, PackageSearch::Normalize(quantity)).first;
            }
            std::string terms = nameForms.first;
            for (const std::string* part : {&brandForms->second.first, &quantityForm->second}) {
                if (!part->empty()) {
                    terms += terms.empty() ? "" : " ";
                    terms += *part;
                }
            }
            // The item as its dump writes it, keys in this order, without a tree for it.
            text += text.empty() ? "" : ",";
            const std::size_t start = text.size();
            bool written = true;
            const auto field = [&](const char* key, std::string_view value) {
                text += key;
                written = written && AppendString(value, text);
            };
            field("{\"code\":", entry->first);
            field(",\"name\":", name);
            field(",\"brand\":", brand);
            field(",\"quantity\":", quantity);
            if (!image.empty()) {
                field(",\"image\":", image);
            }
            field(",\"terms\":", terms);
            text += '}';
            if (!written) {
                OrderedJson item = {{"code", entry->first}, {"name", name}, {"brand", brand}, {"quantity", quantity}};
                if (!image.empty()) {
                    item["image"] = image;
                }
                item["terms"] = terms;
                text.resize(start);
                text += Dump(item);
            }
            // The item as the app reads it from the JSON (entities decoded in name and brand).
            items[i].push_back({entry->first, engine::Text::HtmlDecode(name), engine::Text::HtmlDecode(brand),
                                std::string(quantity), image.empty() ? std::nullopt : std::optional(std::string(image)),
                                std::move(terms)});
            forms[i].push_back({nameForms.second, brandForms->second.second});
        }
        const std::lock_guard lock(progressLock);
        Progress::Run().Add(slices[i].size());
    });
    std::size_t size = 16;
    for (const std::string& text : texts) {
        size += text.size() + 1;
    }
    std::string index;
    index.reserve(size);
    index += "{\"items\":[";
    for (const std::string& text : texts) {
        if (!text.empty()) {
            index += index.back() == '[' ? "" : ",";
            index += text;
        }
    }
    index += "]}";
    WriteGzip(resources / "PackageIndex.json.gz", index);
    // The form the app opens without parsing, built from the same items.
    std::vector<PackageIndex::Item> all;
    std::vector<PackageIndex::Forms> allForms;
    all.reserve(set.Documents().size());
    allForms.reserve(set.Documents().size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
        std::move(items[i].begin(), items[i].end(), std::back_inserter(all));
        std::move(forms[i].begin(), forms[i].end(), std::back_inserter(allForms));
    }
    Write(resources / std::string(PackageIndex::FileName),
          PackageIndex::Build(all, &PackageSearch::Normalize, allForms));
}

void WriteAlternatives(const Collection& set, const std::filesystem::path& resources)
{
    struct Rated {
        const std::string* code;
        int score;
        std::vector<std::string> categories;
    };
    // Only documents that can be rated and have categories can be alternatives: the others are not
    // read at all.
    std::vector<const Entry*> candidates;
    auto facts = set.DocumentFacts().begin();
    for (const Entry& entry : set.Documents()) {
        if ((facts++)->second.mayRate) {
            candidates.push_back(&entry);
        }
    }
    std::vector<std::vector<const Entry*>> slices;
    for (std::size_t start = 0; start < candidates.size(); start += 2048) {
        slices.emplace_back(candidates.begin() + static_cast<long>(start),
                            candidates.begin() + static_cast<long>(std::min(candidates.size(), start + 2048)));
    }
    std::vector<std::vector<Rated>> rated(slices.size());
    std::mutex progressLock;
    // Reading and scoring load process-wide stores on first use (the language, the additive catalogue):
    // loaded here, before the threads start, they are only read on the threads.
    if (!slices.empty()) {
        if (const Product p = OpenFoodFacts::Parse(slices.front().front()->second)) {
            ProductScore::Compute(*p);
        }
    }
    ParallelFor(slices.size(), [&](std::size_t i) {
        for (const Entry* entry : slices[i]) {
            const Product p = OpenFoodFacts::Parse(entry->second);
            if (!p) {
                continue;
            }
            const ProductScore s = ProductScore::Compute(*p);
            if (s.HasRating) {
                rated[i].push_back({&entry->first, s.Total, p->Categories});
            }
        }
        const std::lock_guard lock(progressLock);
        Progress::Run().Add(slices[i].size());
    });
    std::map<std::string, std::vector<std::pair<int, std::string>>> byCategory;
    for (const auto& slice : rated) {
        for (const Rated& r : slice) {
            for (const std::string& category : r.categories) {
                byCategory["en:" + category].emplace_back(r.score, *r.code);
            }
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
