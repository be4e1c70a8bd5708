#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavero::artwork {

/// 8-bit RGB pixels, rows from the top.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Canvas(int w, int h, std::uint32_t color);
    void Fill(int x, int y, int w, int h, std::uint32_t color);
    void Disc(int cx, int cy, int radius, std::uint32_t color);
    bool SavePng(const std::filesystem::path& path) const;
};

/// Draws text with a TrueType face; positions are the baseline's left end in pixels.
class Pen {
public:
    explicit Pen(const std::filesystem::path& font);
    ~Pen();
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    bool Ok() const { return _face != nullptr; }
    /// Returns the advance in pixels.
    int Draw(Canvas& canvas, int x, int baseline, int pixelSize, const std::string& utf8, std::uint32_t color);
    int Measure(int pixelSize, const std::string& utf8);

private:
    void* _library = nullptr;
    void* _face = nullptr;
};

/// A demo product's printed face.
struct Package {
    std::string barcode;
    std::string name;
    std::string quantity;
    std::uint32_t background = 0;
    std::uint32_t accent = 0;
    std::uint32_t ink = 0;
    float widthMeters = 0.1f;
    float heightMeters = 0.14f;
};

/// The demo packages, in shelf order.
const std::vector<Package>& DemoPackages();

/// The front face: the name on a band, a pattern that gives image matching something to hold on to,
/// the quantity, and the EAN-13 barcode at its nominal print size (37.3 mm wide) with its digits.
/// Absent when the code cannot be encoded.
std::optional<Canvas> DrawFace(const Package& package, Pen& regular, Pen& bold, std::string* error = nullptr);

/// A white sheet of dark lines of text (an ingredient list, a nutrition table).
Canvas DrawSheet(const std::vector<std::string>& lines, int width, int pixelSize, Pen& pen, Pen& bold);

/// The demo target list as the app reads it ("targets": barcode, image, widthMeters).
std::string TargetListJson(const std::vector<Package>& packages);

} // namespace kavero::artwork
