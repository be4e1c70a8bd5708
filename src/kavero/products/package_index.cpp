#include "kavero/products/package_index.h"

#include "engine/core/text.h"
#include "kavero/products/gtin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <thread>
#include <unordered_set>

namespace kavero {
namespace {

// Layout, all numbers 32-bit little-endian: a header, then the entry records, the word frequencies,
// the word starts, their postings, the codes, and the texts they all point into.
constexpr std::array<char, 4> Magic = {'K', 'V', 'P', 'I'};
constexpr std::uint32_t Version = 1;
constexpr std::uint32_t Absent = 0xFFFFFFFFu;

enum Field : std::size_t { Code, Name, Brand, Quantity, Image, Terms, Tokens, NormName, NormBrand, FieldCount };
constexpr std::size_t EntryWords = FieldCount * 2 + 1; // (offset, length) per field, then the flags

struct Header {
    std::array<char, 4> magic;
    std::uint32_t version;
    std::uint32_t count;
    std::uint32_t entries;
    std::uint32_t frequencies, frequencyCount;
    std::uint32_t starts, startCount;
    std::uint32_t postings;
    std::uint32_t codes, codeCount;
    std::uint32_t texts, textBytes;
};

std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

class Writer {
public:
    void Put(std::uint32_t value)
    {
        char bytes[4];
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        _out.append(bytes, 4);
    }
    std::size_t Size() const { return _out.size(); }
    std::string& Bytes() { return _out; }

private:
    std::string _out;
};

// The texts, one after another; a text equal to one of the last few added is not added again (an
// item's terms are its tokens, a short name its brand).
class Texts {
public:
    std::pair<std::uint32_t, std::uint32_t> Add(std::string_view text)
    {
        for (const auto& [offset, length] : _recent) {
            if (length == text.size() && std::string_view(_blob).substr(offset, length) == text) {
                return {offset, length};
            }
        }
        const auto added = std::pair{static_cast<std::uint32_t>(_blob.size()), static_cast<std::uint32_t>(text.size())};
        _blob += text;
        _recent[_next++ % _recent.size()] = added;
        return added;
    }
    const std::string& Blob() const { return _blob; }

private:
    std::string _blob;
    std::array<std::pair<std::uint32_t, std::uint32_t>, 8> _recent{};
    std::size_t _next = 0;
};

std::uint32_t Read32(const char* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

} // namespace

struct PackageIndex::Mapping {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping()
    {
        if (data != MAP_FAILED) {
            munmap(data, size);
        }
    }
};

std::string PackageIndex::Build(const std::vector<Item>& items, std::string (*normalize)(std::string_view))
{
    // The normal forms first, on a few threads: they are most of the work.
    struct Derived {
        std::string tokens, normName, normBrand, dfText;
    };
    std::vector<Derived> derived(items.size());
    {
        const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
        const std::size_t slice = (items.size() + threads - 1) / threads;
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                // Brands repeat across many products: each is normalised once a thread.
                std::unordered_map<std::string_view, std::string> brands;
                for (std::size_t i = t * slice; i < std::min(items.size(), (t + 1) * slice); ++i) {
                    const Item& item = items[i];
                    Derived& d = derived[i];
                    d.tokens = item.terms ? *item.terms : normalize(item.name + " " + item.brand + " " + item.quantity);
                    d.normName = normalize(item.name);
                    auto brand = brands.find(item.brand);
                    if (brand == brands.end()) {
                        brand = brands.emplace(item.brand, normalize(item.brand)).first;
                    }
                    d.normBrand = brand->second;
                    // The frequencies count names and brands: a quantity tells nothing about rarity.
                    d.dfText = item.terms ? *item.terms : normalize(item.name + " " + item.brand);
                }
            });
        }
    }

    Texts texts;
    std::vector<std::array<std::uint32_t, EntryWords>> records;
    // Keyed by views into `derived`, which outlives the tables: no copy of a word for each lookup.
    std::unordered_map<std::string_view, std::uint32_t> frequencyOf;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> startsOf;
    std::unordered_map<std::string_view, std::uint32_t> codeOf;
    std::unordered_set<std::string_view> seen;
    // Sized once for the items, not grown (and rehashed) on the way.
    records.reserve(items.size());
    frequencyOf.reserve(items.size());
    startsOf.reserve(items.size() * 2);
    codeOf.reserve(items.size());
    seen.reserve(items.size());
    std::vector<std::string_view> words;
    for (std::uint32_t index = 0; index < items.size(); ++index) {
        const Item& item = items[index];
        const Derived& d = derived[index];
        std::array<std::uint32_t, EntryWords> record{};
        const auto put = [&](Field field, std::optional<std::string_view> text) {
            const auto [offset, length] = text ? texts.Add(*text) : std::pair{Absent, 0u};
            record[field * 2] = offset;
            record[field * 2 + 1] = length;
        };
        // What the ranking reads first, side by side; the record's other texts come after all of them,
        // so that a search touches few pages.
        put(Tokens, d.tokens);
        put(NormName, d.normName);
        put(NormBrand, d.normBrand);
        put(Code, item.code);
        const bool rankable = Gtin::ValidCheckDigit(item.code) && seen.insert(item.code).second;
        record[EntryWords - 1] = rankable ? 1 : 0;
        records.push_back(record);

        // Every entry counts once per word.
        words = Words(d.dfText);
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        for (const std::string_view word : words) {
            if (engine::Text::Characters(word) > 1) {
                ++frequencyOf[word];
            }
        }
        if (!item.code.empty()) {
            codeOf[item.code] = index;
        }
        if (!rankable) {
            continue;
        }
        words.clear();
        for (const std::string_view token : Words(d.tokens)) {
            const std::size_t length = engine::Text::Characters(token);
            for (std::size_t k = 2; k <= 4 && k <= length; ++k) {
                words.push_back(engine::Text::Leading(token, k));
            }
        }
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        for (const std::string_view start : words) {
            startsOf[start].push_back(index);
        }
    }
    // The tables are searched by halving: in byte order.
    const auto sorted = [](auto& map) {
        std::vector<std::pair<std::string_view, decltype(&map.begin()->second)>> rows;
        rows.reserve(map.size());
        for (auto& [key, value] : map) {
            rows.emplace_back(key, &value);
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return rows;
    };
    const auto frequencies = sorted(frequencyOf);
    const auto starts = sorted(startsOf);
    const auto codes = sorted(codeOf);

    for (std::uint32_t index = 0; index < items.size(); ++index) {
        const Item& item = items[index];
        auto& record = records[index];
        const auto put = [&](Field field, std::optional<std::string_view> text) {
            const auto [offset, length] = text ? texts.Add(*text) : std::pair{Absent, 0u};
            record[field * 2] = offset;
            record[field * 2 + 1] = length;
        };
        put(Name, item.name);
        put(Brand, item.brand);
        put(Quantity, item.quantity);
        put(Image, item.image);
        put(Terms, item.terms);
    }

    Writer out;
    const std::size_t headerWords = sizeof(Header) / 4;
    for (std::size_t i = 0; i < headerWords; ++i) {
        out.Put(0);
    }
    Header header{};
    header.magic = Magic;
    header.version = Version;
    header.count = static_cast<std::uint32_t>(records.size());
    header.entries = static_cast<std::uint32_t>(out.Size());
    for (const auto& record : records) {
        for (const std::uint32_t word : record) {
            out.Put(word);
        }
    }
    header.frequencies = static_cast<std::uint32_t>(out.Size());
    header.frequencyCount = static_cast<std::uint32_t>(frequencies.size());
    for (const auto& [word, count] : frequencies) {
        const auto [offset, length] = texts.Add(word);
        out.Put(offset);
        out.Put(length);
        out.Put(*count);
    }
    header.starts = static_cast<std::uint32_t>(out.Size());
    header.startCount = static_cast<std::uint32_t>(starts.size());
    std::uint32_t posting = 0;
    for (const auto& [start, entries] : starts) {
        const auto [offset, length] = texts.Add(start);
        out.Put(offset);
        out.Put(length);
        out.Put(posting);
        out.Put(static_cast<std::uint32_t>(entries->size()));
        posting += static_cast<std::uint32_t>(entries->size());
    }
    header.postings = static_cast<std::uint32_t>(out.Size());
    for (const auto& [start, entries] : starts) {
        for (const std::uint32_t entry : *entries) {
            out.Put(entry);
        }
    }
    header.codes = static_cast<std::uint32_t>(out.Size());
    header.codeCount = static_cast<std::uint32_t>(codes.size());
    for (const auto& [code, entry] : codes) {
        const auto [offset, length] = texts.Add(code);
        out.Put(offset);
        out.Put(length);
        out.Put(*entry);
    }
    header.texts = static_cast<std::uint32_t>(out.Size());
    header.textBytes = static_cast<std::uint32_t>(texts.Blob().size());
    out.Bytes() += texts.Blob();

    Writer head;
    head.Bytes().append(header.magic.data(), 4);
    for (const std::uint32_t word :
         {header.version, header.count, header.entries, header.frequencies, header.frequencyCount, header.starts,
          header.startCount, header.postings, header.codes, header.codeCount, header.texts, header.textBytes}) {
        head.Put(word);
    }
    out.Bytes().replace(0, head.Size(), head.Bytes());
    return std::move(out.Bytes());
}

std::optional<PackageIndex> PackageIndex::Open(const std::filesystem::path& file, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<PackageIndex> {
        if (error) {
            *error = file.string() + ": " + why;
        }
        return std::nullopt;
    };
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    struct stat info{};
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(Header))) {
        close(fd);
        return fail("not a package index");
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->size = static_cast<std::size_t>(info.st_size);
    mapping->data = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapping->data == MAP_FAILED) {
        return fail(std::strerror(errno));
    }
    // A search reads a few scattered entries: reading ahead of them would only swell the memory in use.
    madvise(mapping->data, mapping->size, MADV_RANDOM);
    const char* base = static_cast<const char*>(mapping->data);
    if (std::memcmp(base, Magic.data(), 4) != 0 || Read32(base + 4) != Version) {
        return fail("not a package index of this version");
    }
    Header h{};
    std::uint32_t* fields[] = {&h.version,  &h.count,      &h.entries,  &h.frequencies, &h.frequencyCount,
                               &h.starts,   &h.startCount, &h.postings, &h.codes,       &h.codeCount,
                               &h.texts,    &h.textBytes};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = Read32(base + 4 + 4 * i);
    }
    // Every section must lie inside the file: a damaged file is refused here, not read out of bounds.
    const std::uint64_t size = mapping->size;
    const auto inside = [&](std::uint64_t offset, std::uint64_t bytes) { return offset + bytes <= size; };
    if (!inside(h.entries, std::uint64_t(h.count) * EntryWords * 4) ||
        !inside(h.frequencies, std::uint64_t(h.frequencyCount) * 12) ||
        !inside(h.starts, std::uint64_t(h.startCount) * 16) || !inside(h.codes, std::uint64_t(h.codeCount) * 12) ||
        !inside(h.texts, h.textBytes)) {
        return fail("damaged package index");
    }
    // The postings run up to the codes; each list and text is checked as it is read.
    if (h.postings > h.codes || !inside(h.postings, 0)) {
        return fail("damaged package index");
    }
    PackageIndex index;
    index._map = std::move(mapping);
    index._base = base;
    index._count = h.count;
    return index;
}

namespace {

struct Sections {
    std::uint32_t entries, frequencies, frequencyCount, starts, startCount, postings, codes, codeCount, texts,
        textBytes;
};

Sections Read(const char* base)
{
    return {Read32(base + 12), Read32(base + 16), Read32(base + 20), Read32(base + 24), Read32(base + 28),
            Read32(base + 32), Read32(base + 36), Read32(base + 40), Read32(base + 44), Read32(base + 48)};
}

// A text reference; one reaching past the texts (a damaged file) reads as empty.
std::optional<std::string_view> TextAt(const char* base, const Sections& s, const char* at)
{
    const std::uint32_t offset = Read32(at);
    if (offset == Absent) {
        return std::nullopt;
    }
    const std::uint32_t length = Read32(at + 4);
    if (std::uint64_t(offset) + length > s.textBytes) {
        return std::string_view();
    }
    return std::string_view(base + s.texts + offset, length);
}

// The index of the record whose text equals `key` in a table sorted by text, or absent.
template <std::size_t RecordBytes>
std::optional<std::uint32_t> Find(const char* base, const Sections& s, std::uint32_t table, std::uint32_t count,
                                  std::string_view key)
{
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const std::string_view text = TextAt(base, s, base + table + std::uint64_t(middle) * RecordBytes).value_or("");
        if (text < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < count && TextAt(base, s, base + table + std::uint64_t(low) * RecordBytes).value_or("") == key) {
        return low;
    }
    return std::nullopt;
}

} // namespace

PackageIndex::Entry PackageIndex::At(std::uint32_t index) const
{
    const Sections s = Read(_base);
    const char* record = _base + s.entries + std::uint64_t(index) * EntryWords * 4;
    const auto text = [&](Field field) { return TextAt(_base, s, record + field * 8); };
    Entry entry;
    entry.code = text(Code).value_or("");
    entry.name = text(Name).value_or("");
    entry.brand = text(Brand).value_or("");
    entry.quantity = text(Quantity).value_or("");
    entry.image = text(Image);
    entry.terms = text(Terms);
    entry.tokens = text(Tokens).value_or("");
    entry.normName = text(NormName).value_or("");
    entry.normBrand = text(NormBrand).value_or("");
    entry.rankable = Read32(record + (EntryWords - 1) * 4) != 0;
    return entry;
}

std::uint32_t PackageIndex::Frequency(std::string_view word) const
{
    const Sections s = Read(_base);
    const auto found = Find<12>(_base, s, s.frequencies, s.frequencyCount, word);
    return found ? Read32(_base + s.frequencies + std::uint64_t(*found) * 12 + 8) : 0;
}

std::optional<std::uint32_t> PackageIndex::FindCode(std::string_view code) const
{
    const Sections s = Read(_base);
    const auto found = Find<12>(_base, s, s.codes, s.codeCount, code);
    if (!found) {
        return std::nullopt;
    }
    const std::uint32_t entry = Read32(_base + s.codes + std::uint64_t(*found) * 12 + 8);
    return entry < _count ? std::optional(entry) : std::nullopt;
}

void PackageIndex::AddCandidates(std::string_view start, std::vector<std::uint32_t>& into) const
{
    const Sections s = Read(_base);
    const auto found = Find<16>(_base, s, s.starts, s.startCount, start);
    if (!found) {
        return;
    }
    const char* record = _base + s.starts + std::uint64_t(*found) * 16;
    const std::uint32_t first = Read32(record + 8);
    const std::uint32_t count = Read32(record + 12);
    if ((std::uint64_t(first) + count) * 4 > std::uint64_t(s.codes) - s.postings) {
        return; // a damaged file
    }
    into.reserve(into.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = Read32(_base + s.postings + (std::uint64_t(first) + i) * 4);
        if (entry < _count) {
            into.push_back(entry);
        }
    }
}

} // namespace kavero
