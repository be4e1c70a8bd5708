#pragma once

#include "documents.h"

#include <filesystem>
#include <string_view>

namespace kavero::offline {

/// Writes a file gzip-compressed (the resource loader inflates ".gz" transparently).
void WriteGzip(const std::filesystem::path& file, std::string_view text);

/// "Offline/" + the last two characters of the code, each a JSON object code → product, and
/// "Offline/info" with the count. Shards of an earlier run that are no longer written are removed.
void WriteShards(const Collection& set, const std::filesystem::path& resources);

/// "PackageIndex": code, name, brand, quantity, image and the normalised search words of every product,
/// and the same as "PackageIndex.idx", the file the app maps and searches without parsing.
void WriteIndex(const Collection& set, const std::filesystem::path& resources);

/// "Offline/alternatives": per category tag, the set's rated products by their app score, best first.
void WriteAlternatives(const Collection& set, const std::filesystem::path& resources);

/// A demo document ("Demo/" + code) as a product API answer holding the set's document of `from`,
/// with its code replaced by `code`. When `categories` holds a document of `from` with category tags,
/// its tags replace the chosen document's. False when the set does not hold `from`.
bool WriteDemo(const Collection& set, std::string_view from, std::string_view code,
               const std::filesystem::path& resources, const Collection* categories = nullptr);

} // namespace kavero::offline
