#pragma once

#include "documents.h"

#include <filesystem>

namespace kavero::offline {

/// JSON lines (gzip or plain), one product per line: the official export, trimmed exports and the
/// thin extracts, whose own keys are mapped to the API's. Prints a progress line to standard error.
void ReadJsonLines(const std::filesystem::path& file, Collection& into);

/// One JSON file: a product API answer ({code, product, status}), a list or search answer
/// ({products: [...]}), or an object of code → {name, brand, quantity}.
void ReadJsonFile(const std::filesystem::path& file, Collection& into);

/// An official CSV export, tab- or comma-separated, one product per row; list columns become arrays
/// and the per-100 g columns go into "nutriments". Codes come from the product address when it has one.
/// Each document goes to `also` as well when it is given.
void ReadCsv(const std::filesystem::path& file, Collection& into, Collection* also = nullptr);

} // namespace kavero::offline
