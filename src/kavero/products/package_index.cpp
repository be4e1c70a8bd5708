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

// Calls take(word) for every word of a text of words separated by blanks.
template <typename Take> void ForEachWord(std::string_view text, Take take)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            take(text.substr(start, end - start));
        }
        start = end + 1;
    }
}

// Words numbered in the order they were first seen, in one flat open-addressed table of numbers; the
// words themselves are views into texts that outlive the table.
class WordTable {
public:
    explicit WordTable(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        _slots.assign(capacity, Empty);
        _keys.reserve(expected);
        _marks.reserve(expected);
    }

    // Whether the word was not yet marked for this entry (entries are marked in ascending order); its
    // number is Last() either way.
    bool Mark(std::string_view word, std::uint32_t entry)
    {
        const std::uint32_t id = Find(word);
        _last = id;
        if (_marks[id] == entry + 1) {
            return false;
        }
        _marks[id] = entry + 1;
        return true;
    }
    std::uint32_t Last() const { return _last; }
    std::size_t Size() const { return _keys.size(); }
    std::string_view Key(std::uint32_t id) const { return _keys[id]; }

    // The numbers of the words in the byte order of the words.
    std::vector<std::uint32_t> ByteOrder() const
    {
        std::vector<std::uint32_t> order(_keys.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return _keys[a] < _keys[b]; });
        return order;
    }

private:
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;

    static std::uint64_t Hash(std::string_view word)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : word) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return hash ^ (hash >> 29);
    }

    std::uint32_t Find(std::string_view word)
    {
        std::size_t mask = _slots.size() - 1;
        for (std::size_t slot = Hash(word) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t id = _slots[slot];
            if (id == Empty) {
                break;
            }
            if (_keys[id] == word) {
                return id;
            }
        }
        if ((_keys.size() + 1) * 2 > _slots.size()) {
            Grow();
            mask = _slots.size() - 1;
        }
        std::size_t slot = Hash(word) & mask;
        while (_slots[slot] != Empty) {
            slot = (slot + 1) & mask;
        }
        const auto id = static_cast<std::uint32_t>(_keys.size());
        _slots[slot] = id;
        _keys.push_back(word);
        _marks.push_back(0);
        return id;
    }

    void Grow()
    {
        _slots.assign(_slots.size() * 2, Empty);
        const std::size_t mask = _slots.size() - 1;
        for (std::uint32_t id = 0; id < _keys.size(); ++id) {
            std::size_t slot = Hash(_keys[id]) & mask;
            while (_slots[slot] != Empty) {
                slot = (slot + 1) & mask;
            }
            _slots[slot] = id;
        }
    }

    std::vector<std::uint32_t> _slots;
    std::vector<std::string_view> _keys;
    // Per word, one more than the last entry it was marked for.
    std::vector<std::uint32_t> _marks;
    std::uint32_t _last = 0;
};

// The file's bytes, in a buffer of the final size.
class Writer {
public:
    explicit Writer(std::size_t size) : _out(size, '\0') {}
    void Put(std::uint32_t value)
    {
        char* at = _out.data() + _size;
        for (int i = 0; i < 4; ++i) {
            at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        _size += 4;
    }
    void Append(std::string_view bytes)
    {
        std::memcpy(_out.data() + _size, bytes.data(), bytes.size());
        _size += bytes.size();
    }
    std::string Take()
    {
        _out.resize(_size);
        return std::move(_out);
    }

private:
    std::string _out;
    std::size_t _size = 0;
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
    void Reserve(std::size_t bytes) { _blob.reserve(bytes); }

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
    return Build(items, normalize, {});
}

std::string PackageIndex::Build(const std::vector<Item>& items, std::string (*normalize)(std::string_view),
                                const std::vector<Forms>& given)
{
    // The normal forms first, on a few threads: they are most of the work.
    struct Derived {
        std::string tokens, dfText;
        Forms forms;
    };
    // Nothing to derive when the caller gave the forms and every item has its terms.
    const bool derive = given.size() < items.size() ||
                        std::any_of(items.begin(), items.end(), [](const Item& item) { return !item.terms; });
    std::vector<Derived> derived(derive ? items.size() : 0);
    if (derive) {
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
                    if (!item.terms) {
                        d.tokens = normalize(item.name + " " + item.brand + " " + item.quantity);
                        // The frequencies count names and brands: a quantity tells nothing about rarity.
                        d.dfText = normalize(item.name + " " + item.brand);
                    }
                    if (i < given.size()) {
                        continue;
                    }
                    d.forms.name = normalize(item.name);
                    auto brand = brands.find(item.brand);
                    if (brand == brands.end()) {
                        brand = brands.emplace(item.brand, normalize(item.brand)).first;
                    }
                    d.forms.brand = brand->second;
                }
            });
        }
    }
    const auto tokensOf = [&](std::size_t i) -> std::string_view {
        return items[i].terms ? std::string_view(*items[i].terms) : std::string_view(derived[i].tokens);
    };
    const auto dfTextOf = [&](std::size_t i) -> std::string_view {
        return items[i].terms ? std::string_view(*items[i].terms) : std::string_view(derived[i].dfText);
    };
    const auto formsOf = [&](std::size_t i) -> const Forms& { return i < given.size() ? given[i] : derived[i].forms; };
    const auto count = static_cast<std::uint32_t>(items.size());

    // Pass 1: the codes in byte order, each with its entries in index order. The first entry of a valid
    // code is the one the ranking sees; a lookup by code finds the last.
    std::vector<std::uint32_t> byCode;
    byCode.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (!items[index].code.empty()) {
            byCode.push_back(index);
        }
    }
    const auto codeOrder = [&](std::uint32_t a, std::uint32_t b) {
        const int order = items[a].code.compare(items[b].code);
        return order != 0 ? order < 0 : a < b;
    };
    // The offline tool gives its items in code order already.
    if (!std::is_sorted(byCode.begin(), byCode.end(), codeOrder)) {
        std::sort(byCode.begin(), byCode.end(), codeOrder);
    }
    std::vector<bool> rankable(count, false);
    std::vector<std::uint32_t> lastOfCode;
    lastOfCode.reserve(byCode.size());
    for (std::size_t i = 0; i < byCode.size(); ++i) {
        const std::string& code = items[byCode[i]].code;
        if (i == 0 || items[byCode[i - 1]].code != code) {
            rankable[byCode[i]] = Gtin::ValidCheckDigit(code);
        }
        if (i + 1 == byCode.size() || items[byCode[i + 1]].code != code) {
            lastOfCode.push_back(byCode[i]);
        }
    }

    // Pass 2: the word frequencies (every entry counts once per word) and the postings of the word
    // starts, gathered as (start, entry) pairs in entry order.
    WordTable words(count * 2);
    std::vector<std::uint32_t> frequency;
    WordTable starts(count * 2);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> postings;
    postings.reserve(std::size_t(count) * 8);
    for (std::uint32_t index = 0; index < count; ++index) {
        ForEachWord(dfTextOf(index), [&](std::string_view word) {
            if (engine::Text::Characters(word) > 1 && words.Mark(word, index)) {
                frequency.resize(words.Size());
                ++frequency[words.Last()];
            }
        });
        if (!rankable[index]) {
            continue;
        }
        ForEachWord(tokensOf(index), [&](std::string_view token) {
            const std::size_t length = engine::Text::Characters(token);
            for (std::size_t k = 2; k <= 4 && k <= length; ++k) {
                if (starts.Mark(engine::Text::Leading(token, k), index)) {
                    postings.emplace_back(starts.Last(), index);
                }
            }
        });
    }
    // Each start's entries side by side, still in entry order.
    std::vector<std::uint32_t> first(starts.Size() + 1, 0);
    for (const auto& [start, entry] : postings) {
        ++first[start + 1];
    }
    for (std::size_t i = 1; i < first.size(); ++i) {
        first[i] += first[i - 1];
    }
    std::vector<std::uint32_t> posted(postings.size());
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (const auto& [start, entry] : postings) {
            posted[next[start]++] = entry;
        }
    }
    postings = {};
    const std::vector<std::uint32_t> wordOrder = words.ByteOrder();
    const std::vector<std::uint32_t> startOrder = starts.ByteOrder();

    // Pass 3: the texts, in the order a search reads them: what the ranking reads first side by side,
    // the records' other texts after all of them, so that a search touches few pages.
    Texts texts;
    {
        // Room for every text at most once, so that the texts are not moved as they grow.
        std::size_t bytes = 0;
        for (std::uint32_t index = 0; index < count; ++index) {
            const Item& item = items[index];
            bytes += tokensOf(index).size() + formsOf(index).name.size() + formsOf(index).brand.size() +
                     2 * item.code.size() + item.name.size() + item.brand.size() + item.quantity.size() +
                     (item.image ? item.image->size() : 0) + (item.terms ? item.terms->size() : 0);
        }
        for (const std::uint32_t word : wordOrder) {
            bytes += words.Key(word).size();
        }
        for (const std::uint32_t start : startOrder) {
            bytes += starts.Key(start).size();
        }
        texts.Reserve(bytes);
    }
    std::vector<std::array<std::uint32_t, EntryWords>> records(count);
    const auto put = [&](std::array<std::uint32_t, EntryWords>& record, Field field,
                         std::optional<std::string_view> text) {
        const auto [offset, length] = text ? texts.Add(*text) : std::pair{Absent, 0u};
        record[field * 2] = offset;
        record[field * 2 + 1] = length;
    };
    for (std::uint32_t index = 0; index < count; ++index) {
        auto& record = records[index];
        put(record, Tokens, tokensOf(index));
        put(record, NormName, formsOf(index).name);
        put(record, NormBrand, formsOf(index).brand);
        put(record, Code, items[index].code);
        record[EntryWords - 1] = rankable[index] ? 1 : 0;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        const Item& item = items[index];
        auto& record = records[index];
        put(record, Name, item.name);
        put(record, Brand, item.brand);
        put(record, Quantity, item.quantity);
        put(record, Image, item.image);
        put(record, Terms, item.terms);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wordTexts, startTexts, codeTexts;
    wordTexts.reserve(wordOrder.size());
    for (const std::uint32_t word : wordOrder) {
        wordTexts.push_back(texts.Add(words.Key(word)));
    }
    startTexts.reserve(startOrder.size());
    for (const std::uint32_t start : startOrder) {
        startTexts.push_back(texts.Add(starts.Key(start)));
    }
    codeTexts.reserve(lastOfCode.size());
    for (const std::uint32_t entry : lastOfCode) {
        codeTexts.push_back(texts.Add(items[entry].code));
    }

    // Pass 4: the file, written into its final size at once.
    Header header{};
    header.magic = Magic;
    header.version = Version;
    header.count = count;
    header.entries = static_cast<std::uint32_t>(sizeof(Header));
    header.frequencies = header.entries + count * static_cast<std::uint32_t>(EntryWords * 4);
    header.frequencyCount = static_cast<std::uint32_t>(wordOrder.size());
    header.starts = header.frequencies + header.frequencyCount * 12;
    header.startCount = static_cast<std::uint32_t>(startOrder.size());
    header.postings = header.starts + header.startCount * 16;
    header.codes = header.postings + static_cast<std::uint32_t>(posted.size() * 4);
    header.codeCount = static_cast<std::uint32_t>(lastOfCode.size());
    header.texts = header.codes + header.codeCount * 12;
    header.textBytes = static_cast<std::uint32_t>(texts.Blob().size());
    Writer out(std::size_t(header.texts) + header.textBytes);
    out.Append(std::string_view(header.magic.data(), 4));
    for (const std::uint32_t word :
         {header.version, header.count, header.entries, header.frequencies, header.frequencyCount, header.starts,
          header.startCount, header.postings, header.codes, header.codeCount, header.texts, header.textBytes}) {
        out.Put(word);
    }
    for (const auto& record : records) {
        for (const std::uint32_t word : record) {
            out.Put(word);
        }
    }
    for (std::size_t i = 0; i < wordOrder.size(); ++i) {
        out.Put(wordTexts[i].first);
        out.Put(wordTexts[i].second);
        out.Put(frequency[wordOrder[i]]);
    }
    std::uint32_t posting = 0;
    for (std::size_t i = 0; i < startOrder.size(); ++i) {
        const std::uint32_t entries = first[startOrder[i] + 1] - first[startOrder[i]];
        out.Put(startTexts[i].first);
        out.Put(startTexts[i].second);
        out.Put(posting);
        out.Put(entries);
        posting += entries;
    }
    for (const std::uint32_t start : startOrder) {
        for (std::uint32_t i = first[start]; i < first[start + 1]; ++i) {
            out.Put(posted[i]);
        }
    }
    for (std::size_t i = 0; i < lastOfCode.size(); ++i) {
        out.Put(codeTexts[i].first);
        out.Put(codeTexts[i].second);
        out.Put(lastOfCode[i]);
    }
    out.Append(texts.Blob());
    return out.Take();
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
