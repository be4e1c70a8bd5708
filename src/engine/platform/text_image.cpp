/*
 * Prepares grey pictures of print for text recognition: it separates ink from ground, measures the
 * print and straightens, cuts or resizes the picture. Binarized and OnePolarity turn grey levels
 * into black ink on white by comparing each pixel with its surroundings. LetterHeight, Skew,
 * OnlyPrint and PrintRegion share the next stage, in which Blobs groups the ink into connected
 * shapes and Letters picks those standing in line with others. Skew, OnlyPrint, PrintRegion and
 * Slant expect ink that is already black (0) on another level, while the remaining functions
 * resample or copy grey pixels. The functions return new values and keep no state between calls.
 */
#include "engine/platform/text_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <numbers>

namespace engine::Platform::TextImage {
namespace {

/// Sums over the square window of radius `r` around each pixel of a row (cut at the picture's edges),
/// row after row from the top, holding only one row of column sums: a table of sums over the whole
/// picture costs more in memory traffic than the adding does.
template <typename Value> class WindowSums {
public:
    // The band of rows from _top up to, but without, _bottom starts empty, matching the zeroed
    // column sums. `value` is called once when a row enters the band and again when it leaves, so
    // it must give the same answer both times.
    WindowSums(int width, int height, int r, Value value)
        : _width(width), _height(height), _r(r), _value(value), _columns(static_cast<std::size_t>(width), 0),
          _sums(static_cast<std::size_t>(width), 0)
    {
    }

    /// The window sums along row `y`; rows are asked for in order, each once.
    const std::vector<std::uint64_t>& Row(int y)
    {
        // With r = 2 and a height of 10, row 0 sums rows 0 to 2 and row 5 sums rows 3 to 7. The
        // band only moves downwards, so asking for an earlier row would give wrong sums.
        const int top = std::max(0, y - _r);
        const int bottom = std::min(_height, y + _r + 1);
        for (; _bottom < bottom; ++_bottom) {
            for (int x = 0; x < _width; ++x) {
                _columns[static_cast<std::size_t>(x)] += _value(x, _bottom);
            }
        }
        for (; _top < top; ++_top) {
            for (int x = 0; x < _width; ++x) {
                _columns[static_cast<std::size_t>(x)] -= _value(x, _top);
            }
        }
        // The same sliding is done across the columns: each enters the sum once and leaves at most
        // once, so the cost of a row does not grow with the radius.
        std::uint64_t sum = 0;
        int left = 0;
        int right = 0;
        for (int x = 0; x < _width; ++x) {
            for (const int end = std::min(_width, x + _r + 1); right < end; ++right) {
                sum += _columns[static_cast<std::size_t>(right)];
            }
            for (const int start = std::max(0, x - _r); left < start; ++left) {
                sum -= _columns[static_cast<std::size_t>(left)];
            }
            _sums[static_cast<std::size_t>(x)] = sum;
        }
        // The reference points at one buffer that the next call overwrites; a caller must finish
        // with a row before asking for another.
        return _sums;
    }

private:
    int _width;
    int _height;
    int _r;
    Value _value;
    int _top = 0;
    int _bottom = 0;
    std::vector<std::uint64_t> _columns;
    std::vector<std::uint64_t> _sums;
};

// Ink differs from its neighbourhood's mean by at least this many grey levels, and by this many of the
// neighbourhood's standard deviations.
constexpr double MinMargin = 12;
// Takes over where the ground is uneven: a deviation of 10 gives 11, so MinMargin still decides,
// while a deviation of 20 gives a margin of 22.
constexpr double SpreadMargin = 1.1;
// A pair of blobs with more blobs than this around it lies in a texture, not in a table cell.
constexpr int MaxBlobsAroundAPair = 6;

/// Each pixel of `image` as ink of dark print (1), ink of light print (2) or neither (0), against the
/// window of radius `r` around it. Ink stands out from its neighbourhood by more than the neighbourhood
/// varies: print is sparse and sharp, while a ground's texture and shading vary about as much as they
/// deviate.
std::vector<std::uint8_t> InkKinds(const GrayImage& image, int r)
{
    const int w = image.Width;
    const int h = image.Height;
    const std::uint8_t* pixels = image.Pixels.data();
    // A pixel's grey level and its square summed in one pass, packed into the two parts of one word:
    // the levels of a window stay below 2^24 up to this radius.
    constexpr int MaxPackedRadius = 127;
    // The widest packed window is 255 by 255, or 65025 pixels; at level 255 they sum to 16581375,
    // just under 2^24 = 16777216, so the levels cannot spill into the squares above them. The
    // squares then need less than the 40 bits left.
    constexpr int LevelBits = 24;
    constexpr std::uint64_t LevelMask = (std::uint64_t{1} << LevelBits) - 1;
    const bool packed = r <= MaxPackedRadius;
    WindowSums sums(w, h, r, [&](int x, int y) {
        const std::uint64_t p = pixels[static_cast<std::size_t>(y) * w + x];
        return packed ? p | (p * p) << LevelBits : p;
    });
    const auto square = [&](int x, int y) {
        const std::uint64_t p = pixels[static_cast<std::size_t>(y) * w + x];
        return p * p;
    };
    std::optional<WindowSums<decltype(square)>> squares;
    // Above the packed radius the squares get a second set of sums, advanced row by row in step
    // with the first.
    if (!packed) {
        squares.emplace(w, h, r, square);
    }
    std::vector<std::uint8_t> ink(image.Pixels.size(), 0);
    std::vector<int> across(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        // The window's width after cutting at the edges: for w = 100 and r = 7 it is 8 at x = 0
        // and 15 in the middle. Multiplied by `down` it gives the true pixel count, so means near
        // the border are not pulled down.
        across[static_cast<std::size_t>(x)] = std::min(w, x + r + 1) - std::max(0, x - r);
    }
    for (int y = 0; y < h; ++y) {
        const std::uint64_t* sumRow = sums.Row(y).data();
        const std::uint64_t* squareRow = packed ? nullptr : squares->Row(y).data();
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * w;
        std::uint8_t* inkRow = ink.data() + static_cast<std::size_t>(y) * w;
        const int down = std::min(h, y + r + 1) - std::max(0, y - r);
        for (int x = 0; x < w; ++x) {
            const auto at = static_cast<std::size_t>(x);
            const int count = across[at] * down;
            const std::uint64_t levels = packed ? sumRow[at] & LevelMask : sumRow[at];
            const double m = static_cast<double>(levels) / count;
            const int p = row[x];
            // The margin is never below the least one: most of a picture is ground within it, and
            // needs no root.
            if (p >= m - MinMargin && p <= m + MinMargin) {
                continue;
            }
            const std::uint64_t squared = packed ? sumRow[at] >> LevelBits : squareRow[at];
            // The mean of the squares less the square of the mean. Rounding can bring this
            // slightly below zero on an even ground, which the root must not see.
            const double variance = std::max(0.0, static_cast<double>(squared) / count - m * m);
            const double margin = std::max(MinMargin, SpreadMargin * std::sqrt(variance));
            // With a mean of 200 and a deviation of 20 the margin is 22: levels below 178 are dark
            // ink, levels above 222 are light ink and the rest is ground.
            inkRow[x] = p < m - margin ? 1 : p > m + margin ? 2 : 0;
        }
    }
    return ink;
}

} // namespace

// Ink of either polarity comes out as 0 and everything else as 255. The window is halved to a
// radius of at least 2, so 15 gives r = 7 and a square of 15 pixels, while 30 gives r = 15 and a
// square of 31.
GrayImage Binarized(const GrayImage& image, int window)
{
    const int w = image.Width;
    const int h = image.Height;
    GrayImage out{w, h, std::vector<std::uint8_t>(image.Pixels.size(), 255)};
    if (w <= 0 || h <= 0) {
        return out;
    }
    const int r = std::max(2, window / 2);
    const std::vector<std::uint8_t> ink = InkKinds(image, r);
    // Pass 2: where both kinds occur, the more frequent one is the print (dark letters on a light label
    // next to light letters on a dark band). Both kinds are counted in one pass, in the two halves of a
    // word.
    const int around = r * 2;
    const std::uint8_t* kinds = ink.data();
    // The vote looks over twice the radius used to find the ink, so that it takes in the print
    // around a stroke as well as the stroke itself. The lower half would need 2^32 dark pixels in
    // one window to spill into the upper.
    WindowSums counts(w, h, around, [&](int x, int y) {
        const auto kind = kinds[static_cast<std::size_t>(y) * w + x];
        return kind == 1 ? std::uint64_t{1} : kind == 2 ? std::uint64_t{1} << 32 : std::uint64_t{0};
    });
    for (int y = 0; y < h; ++y) {
        const std::uint64_t* countRow = counts.Row(y).data();
        const std::uint8_t* inkRow = kinds + static_cast<std::size_t>(y) * w;
        std::uint8_t* outRow = out.Pixels.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const auto kind = inkRow[x];
            // Ground stays white whatever surrounds it; the vote can only remove ink, not add it.
            if (kind == 0) {
                continue;
            }
            const std::uint64_t darkCount = countRow[x] & 0xFFFFFFFFu;
            const std::uint64_t lightCount = countRow[x] >> 32;
            // With 30 dark and 12 light pixels around, dark ink is drawn and light ink stays
            // white. A tie goes to dark, so the two kinds cannot both win on equal counts.
            if ((kind == 1 && darkCount >= lightCount) || (kind == 2 && lightCount > darkCount)) {
                outRow[x] = 0;
            }
        }
    }
    return out;
}

// Leaves out the vote between the polarities that Binarized takes: the caller names the kind, and
// the other one becomes ground even where it is more frequent. The chosen ink is drawn black in
// both cases.
GrayImage OnePolarity(const GrayImage& image, int window, bool light)
{
    GrayImage out{image.Width, image.Height, std::vector<std::uint8_t>(image.Pixels.size(), 255)};
    if (image.Width <= 0 || image.Height <= 0) {
        return out;
    }
    const std::vector<std::uint8_t> kinds = InkKinds(image, std::max(2, window / 2));
    const std::uint8_t wanted = light ? 2 : 1;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == wanted) {
            out.Pixels[i] = 0;
        }
    }
    return out;
}

namespace {

// All four edges are inclusive, so a single pixel has left equal to right and a width of 1.
struct Blob {
    int left, top, right, bottom;
    int Height() const { return bottom - top + 1; }
    int Width() const { return right - left + 1; }
};

/// The eight-connected blobs of black pixels in `ink`, with each pixel's blob number (or -1) in `labels`.
std::vector<Blob> Blobs(const GrayImage& ink, std::vector<int>& labels)
{
    const int w = ink.Width;
    const int h = ink.Height;
    // Labels run parallel to the pixels, row by row, and -1 means both "ground" and "not reached
    // yet" while the fill is under way.
    labels.assign(ink.Pixels.size(), -1);
    std::vector<Blob> blobs;
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            const std::size_t start = static_cast<std::size_t>(y0) * w + x0;
            // Ink is exactly level 0; any other grey counts as ground, so the picture must be
            // binarised before it comes here.
            if (ink.Pixels[start] != 0 || labels[start] >= 0) {
                continue;
            }
            // The number is the blob's index in the result. It holds because the blob is filled
            // completely and appended before the next one starts.
            const int label = static_cast<int>(blobs.size());
            Blob blob{x0, y0, x0, y0};
            labels[start] = label;
            // An explicit stack instead of recursion: a large dark area can join millions of
            // pixels, more than the call stack could take.
            stack.assign(1, {x0, y0});
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                blob.left = std::min(blob.left, x);
                blob.right = std::max(blob.right, x);
                blob.top = std::min(blob.top, y);
                blob.bottom = std::max(blob.bottom, y);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                            continue;
                        }
                        const std::size_t at = static_cast<std::size_t>(ny) * w + nx;
                        if (ink.Pixels[at] == 0 && labels[at] < 0) {
                            // Marked when pushed, not when popped; otherwise a pixel touching
                            // several others would be stacked once for each of them.
                            labels[at] = label;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
            blobs.push_back(blob);
        }
    }
    return blobs;
}

/// For each blob of letter shape, how many others of about its height stand on the same baseline
/// close beside it. Letters have two; specks of a texture rarely line up like that.
std::vector<int> Neighbours(const std::vector<Blob>& blobs, int imageHeight)
{
    // Indices are sorted rather than the blobs themselves, because the result and the labels refer
    // to blobs by their original number.
    std::vector<std::size_t> order(blobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto shaped = [&](const Blob& b) {
        // A letter is at least 5 pixels high, at most half the picture, and between an eighth of
        // its height and twice its height wide: at 24 high that is 3 to 48 pixels. Blobs outside
        // these limits keep a count of 0.
        return b.Height() >= 5 && b.Height() <= imageHeight / 2 && b.Width() <= b.Height() * 2 &&
               b.Width() * 8 >= b.Height();
    };
    std::erase_if(order, [&](std::size_t i) { return !shaped(blobs[i]); });
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return blobs[a].left < blobs[b].left; });
    std::vector<int> neighbours(blobs.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Blob& blob = blobs[order[i]];
        const int bh = blob.Height();
        // The sort by left edge allows the search to end early: once one blob starts too far
        // right, so do those after it. A blob 20 high that ends at x = 50 looks at blobs starting
        // up to x = 80.
        for (std::size_t j = i + 1; j < order.size() && blobs[order[j]].left <= blob.right + bh * 3 / 2;
             ++j) {
            const Blob& other = blobs[order[j]];
            // For a blob 20 high, the bottoms may differ by 4 rows, or the middles by 7. The
            // middles are compared through top + bottom, which counts each row of offset twice,
            // hence a limit of 14.
            const int oh = other.Height();
            // Same baseline, or the same middle (a "g" beside a digit).
            const bool aligned = std::abs(other.bottom - blob.bottom) * 5 <= bh ||
                                 std::abs(other.top + other.bottom - blob.top - blob.bottom) * 20 <= bh * 14;
            // Next to a blob 20 high, heights from 13 to 30 pass. The other may start up to a
            // quarter of the height before this one ends, which leaves room for slanted or
            // touching boxes but not for one shape inside another.
            if (oh * 20 >= bh * 13 && oh * 13 <= bh * 20 && aligned && other.left > blob.right - bh / 4) {
                // Each pair is met once, since j runs after i, so both sides are credited here.
                ++neighbours[order[i]];
                ++neighbours[order[j]];
            }
        }
    }
    return neighbours;
}

// Decides for each blob whether it is print, by its number of neighbours. The result is indexed by
// blob number, like the labels from Blobs.
std::vector<bool> Letters(const std::vector<Blob>& blobs, int imageWidth, int imageHeight)
{
    const auto neighbours = Neighbours(blobs, imageHeight);
    // How many blobs have their centre in each cell of a coarse grid.
    constexpr int Cell = 8;
    // The extra cell takes the remainder of the division, so a centre in the last column or row
    // still falls inside the grid.
    const int cw = imageWidth / Cell + 1;
    const int ch = imageHeight / Cell + 1;
    std::vector<int> centres(static_cast<std::size_t>(cw) * ch, 0);
    for (const Blob& b : blobs) {
        // A centre at x = 20, y = 13 counts in column 2 of row 1.
        ++centres[static_cast<std::size_t>((b.top + b.bottom) / 2 / Cell) * cw +
                  (b.left + b.right) / 2 / Cell];
    }
    std::vector<bool> letters(blobs.size(), false);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (neighbours[i] >= 2) {
            letters[i] = true;
        } else if (neighbours[i] == 1) {
            // A short cell ("2 g") has a single neighbour; on a clean ground, away from any texture, it
            // counts too.
            const Blob& b = blobs[i];
            // A blob 20 high searches 30 pixels to each side and 10 above and below. Whole grid
            // cells are counted, so the area really searched can be a few pixels larger.
            const int reach = b.Height() * 3 / 2;
            int around = 0;
            for (int y = std::max(0, b.top - reach / 3) / Cell;
                 y <= std::min(imageHeight - 1, b.bottom + reach / 3) / Cell; ++y) {
                for (int x = std::max(0, b.left - reach) / Cell;
                     x <= std::min(imageWidth - 1, b.right + reach) / Cell; ++x) {
                    around += centres[static_cast<std::size_t>(y) * cw + x];
                }
            }
            // The blob's own centre is in the count, so the limit of six leaves room for five
            // others, its partner among them.
            letters[i] = around <= MaxBlobsAroundAPair;
        }
    }
    return letters;
}

} // namespace

// Returns the median height of the letters in pixels, or 0 when the picture is too small or has
// too few letters to tell. The median keeps a large heading or a few misjudged specks from moving
// the result.
float LetterHeight(const GrayImage& image)
{
    if (image.Width < 8 || image.Height < 8) {
        return 0;
    }
    std::vector<int> labels;
    // The window follows the picture's smaller side: 1000 pixels give 40, while 300 would give 12
    // and is raised to 15.
    const auto blobs =
        Blobs(Binarized(image, std::max(15, std::min(image.Width, image.Height) / 25)), labels);
    const auto letters = Letters(blobs, image.Width, image.Height);
    std::vector<int> heights;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (letters[i]) {
            heights.push_back(blobs[i].Height());
        }
    }
    if (heights.size() < 12) {
        return 0;
    }
    // Puts the middle element in its place without sorting the rest; for an even count it is the
    // upper of the two middle ones.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return static_cast<float>(heights[heights.size() / 2]);
}

// Returns the angle of the text lines in degrees, positive when they fall towards the right.
// Passing the negated result to Rotated levels them. With fewer than 20 letters it returns 0, the
// same as for level print.
float Skew(const GrayImage& ink)
{
    std::vector<int> labels;
    const auto blobs = Blobs(ink, labels);
    const auto letters = Letters(blobs, ink.Width, ink.Height);
    // The feet of the letters line up along the lines; the angle at which their heights, seen across the
    // picture, pile up in the fewest bins is the lines' angle.
    std::vector<std::pair<double, double>> feet;
    std::vector<int> heights;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (letters[i]) {
            feet.push_back({(blobs[i].left + blobs[i].right) / 2.0, static_cast<double>(blobs[i].bottom)});
            heights.push_back(blobs[i].Height());
        }
    }
    if (feet.size() < 20) {
        return 0;
    }
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    // A third of the median letter height: letters 24 high give bins of 8 pixels, wide enough for
    // uneven feet but narrow enough to keep neighbouring lines apart.
    const double bin = std::max(2.0, heights[heights.size() / 2] / 3.0);
    // No point lies further from the origin than the diagonal, so adding it keeps the bin index
    // from going negative at any angle, and twice its length bounds the table.
    const double reach = std::hypot(ink.Width, ink.Height);
    std::vector<int> counts(static_cast<std::size_t>(2 * reach / bin) + 2);
    const auto score = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        const double c = std::cos(a);
        const double s = std::sin(a);
        std::fill(counts.begin(), counts.end(), 0);
        double sum = 0;
        for (const auto& [x, y] : feet) {
            // The foot's height once lines at this angle are made level: all feet of one line get
            // nearly the same value when the angle is right.
            const auto at = static_cast<std::size_t>((y * c - x * s + reach) / bin);
            // Squares reward piling up: three feet in one bin add 1 + 3 + 5 = 9, while three in
            // separate bins add only 3.
            sum += 2 * counts[at] + 1; // the growth of the sum of squares
            ++counts[at];
        }
        return sum;
    };
    double best = 0;
    // Level is scored first and others must beat it strictly, so a tie leaves the picture
    // unturned.
    double bestScore = score(0);
    for (double degrees = -45; degrees <= 45; degrees += 1) {
        if (const double value = score(degrees); value > bestScore) {
            best = degrees;
            bestScore = value;
        }
    }
    const double coarse = best;
    // Searches again in steps of 0.2 within one degree of the coarse winner. This keeps the number
    // of passes over the feet near 100 instead of the 450 that fine steps over the whole range
    // would take.
    for (double degrees = coarse - 1; degrees <= coarse + 1; degrees += 0.2) {
        if (const double value = score(degrees); value > bestScore) {
            best = degrees;
            bestScore = value;
        }
    }
    return static_cast<float>(best);
}

// Turns the picture clockwise for positive degrees, about its centre. It works backwards from each
// output pixel to the place it comes from, so the result has no holes.
GrayImage Rotated(const GrayImage& image, float degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const int w = image.Width;
    const int h = image.Height;
    // The box that holds the turned picture: 100 by 50 turned by 90 degrees becomes 50 by 100. An
    // empty picture gives at least one white pixel.
    const int ow = std::max(1, static_cast<int>(std::lround(std::abs(w * c) + std::abs(h * s))));
    const int oh = std::max(1, static_cast<int>(std::lround(std::abs(w * s) + std::abs(h * c))));
    GrayImage out{ow, oh, std::vector<std::uint8_t>(static_cast<std::size_t>(ow) * oh, 255)};
    if (w <= 0 || h <= 0) {
        return out;
    }
    for (int oy = 0; oy < oh; ++oy) {
        for (int ox = 0; ox < ow; ++ox) {
            // Positions are measured between pixel centres, hence the 0.5 here and its removal
            // below; without it the picture would drift by half a pixel.
            const double dx = ox + 0.5 - ow / 2.0;
            const double dy = oy + 0.5 - oh / 2.0;
            // Corners that fall outside the source repeat its nearest edge pixel, so no hard
            // border appears there that could pass for ink. The clamp also keeps the reads below
            // in range.
            const double fx = std::clamp(dx * c + dy * s + w / 2.0 - 0.5, 0.0, w - 1.0);
            const double fy = std::clamp(-dx * s + dy * c + h / 2.0 - 0.5, 0.0, h - 1.0);
            const int x1 = static_cast<int>(fx);
            const int y1 = static_cast<int>(fy);
            const int x2 = std::min(x1 + 1, w - 1);
            const int y2 = std::min(y1 + 1, h - 1);
            const double tx = fx - x1;
            const double ty = fy - y1;
            // Blends the four surrounding pixels by distance: a quarter of the way from 100 to 200
            // gives 125.
            const double top = image.At(x1, y1) * (1 - tx) + image.At(x2, y1) * tx;
            const double bottom = image.At(x1, y2) * (1 - tx) + image.At(x2, y2) * tx;
            out.Pixels[static_cast<std::size_t>(oy) * ow + ox] =
                static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
        }
    }
    return out;
}

// Returns the page with just its print, black on white. `ink` must be the binarised form of the
// same page at the same size, because blob labels are used directly as positions in `page`.
GrayImage OnlyPrint(const GrayImage& page, const GrayImage& ink)
{
    std::vector<int> labels;
    const auto blobs = Blobs(ink, labels);
    const auto letters = Letters(blobs, ink.Width, ink.Height);
    // Around each letter, everything belongs to the print: commas, points, accents, descenders.
    constexpr int Cell = 4;
    const int cw = ink.Width / Cell + 1;
    const int ch = ink.Height / Cell + 1;
    std::vector<std::uint8_t> near(static_cast<std::size_t>(cw) * ch, 0);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (!letters[i]) {
            continue;
        }
        const Blob& b = blobs[i];
        // A letter 20 high marks the cells up to 20 pixels to each side and 10 above and below it,
        // rounded outwards to whole cells of 4.
        const int reach = b.Height();
        for (int y = std::max(0, b.top - reach / 2) / Cell;
             y <= std::min(ink.Height - 1, b.bottom + reach / 2) / Cell; ++y) {
            for (int x = std::max(0, b.left - reach) / Cell;
                 x <= std::min(ink.Width - 1, b.right + reach) / Cell; ++x) {
                near[static_cast<std::size_t>(y) * cw + x] = 1;
            }
        }
    }
    // Each kept blob is drawn from the picture itself, dark on white and stretched to full contrast
    // within a small margin around it, so that the soft edges the recogniser reads by stay.
    GrayImage out{page.Width, page.Height, std::vector<std::uint8_t>(page.Pixels.size(), 255)};
    // For each blob, the grey levels of the page under its ink and their number; their mean later
    // tells light print from dark.
    std::vector<std::uint64_t> inkSum(blobs.size(), 0);
    std::vector<std::uint32_t> inkCount(blobs.size(), 0);
    for (std::size_t p = 0; p < labels.size(); ++p) {
        if (labels[p] >= 0) {
            inkSum[static_cast<std::size_t>(labels[p])] += page.Pixels[p];
            ++inkCount[static_cast<std::size_t>(labels[p])];
        }
    }
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const Blob& b = blobs[i];
        const int x = (b.left + b.right) / 2 / Cell;
        const int y = (b.top + b.bottom) / 2 / Cell;
        // Frames and rules are drawn neither: each blob is drawn over its whole box, and theirs is mostly
        // ground.
        const double fill = static_cast<double>(inkCount[i]) / (static_cast<double>(b.Width()) * b.Height());
        // The fill test drops hollow shapes: a frame of 100 by 60 with lines one pixel wide has
        // 316 ink pixels out of 6000, about 5 percent. Shapes under 40 high are exempt, since a
        // thin diagonal stroke can be as sparse.
        const bool small =
            b.Height() <= ink.Height / 2 && b.Width() <= b.Height() * 8 && (fill >= 0.1 || b.Height() < 40);
        // A blob that is no letter itself survives if its centre falls in a cell marked by one,
        // which is how commas and accents stay.
        const bool keep = small && (letters[i] || near[static_cast<std::size_t>(y) * cw + x] != 0);
        if (!keep) {
            continue;
        }
        const int margin = std::max(2, b.Height() / 5);
        const int left = std::max(0, b.left - margin);
        const int right = std::min(page.Width - 1, b.right + margin);
        const int top = std::max(0, b.top - margin);
        const int bottom = std::min(page.Height - 1, b.bottom + margin);
        std::uint64_t boxSum = 0;
        for (int yy = top; yy <= bottom; ++yy) {
            for (int xx = left; xx <= right; ++xx) {
                boxSum += page.At(xx, yy);
            }
        }
        const double boxMean = static_cast<double>(boxSum) / ((bottom - top + 1) * (right - left + 1));
        // Ink brighter than the average of its box is light print, and the box is inverted below
        // so that the result is dark on white.
        const bool light = static_cast<double>(inkSum[i]) / std::max<std::uint32_t>(1, inkCount[i]) > boxMean;
        int lo = 255;
        int hi = 0;
        for (int yy = top; yy <= bottom; ++yy) {
            for (int xx = left; xx <= right; ++xx) {
                const int v = light ? 255 - page.At(xx, yy) : page.At(xx, yy);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // At least 1, so that a box of a single grey level does not divide by zero.
        const double span = std::max(1, hi - lo);
        for (int yy = top; yy <= bottom; ++yy) {
            for (int xx = left; xx <= right; ++xx) {
                const int v = light ? 255 - page.At(xx, yy) : page.At(xx, yy);
                // Spreads the box from its darkest to its lightest level: with lo = 60 and hi =
                // 180, a level of 90 becomes 63.
                const auto stretched =
                    static_cast<std::uint8_t>(std::clamp((v - lo) * 255.0 / span, 0.0, 255.0));
                auto& target = out.Pixels[static_cast<std::size_t>(yy) * page.Width + xx];
                // Boxes of neighbouring letters overlap by their margins. Keeping the darker value
                // stops the white margin of one from wiping out the strokes of the next, and makes
                // the order of drawing irrelevant.
                target = std::min(target, stretched);
            }
        }
    }
    return out;
}

// Finds the box around the largest group of letters, so that stray print elsewhere does not widen
// it. With fewer than 12 letters it returns a default Region, which callers must be ready for.
Region PrintRegion(const GrayImage& ink)
{
    std::vector<int> labels;
    const auto blobs = Blobs(ink, labels);
    const auto letters = Letters(blobs, ink.Width, ink.Height);
    std::vector<std::size_t> kept;
    std::vector<int> heights;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (letters[i]) {
            kept.push_back(i);
            heights.push_back(blobs[i].Height());
        }
    }
    if (kept.size() < 12) {
        return {};
    }
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    // The lower limit keeps the cells at 8 pixels or more even if the letters found are tiny.
    const int letter = std::max(4, heights[heights.size() / 2]);
    // Letters a line apart or two letters apart belong to one cluster: cells of two letter heights,
    // each joined to its eight neighbours.
    const int cell = letter * 2;
    const int cw = ink.Width / cell + 1;
    const int ch = ink.Height / cell + 1;
    std::vector<int> cellOf(kept.size());
    std::vector<int> counts(static_cast<std::size_t>(cw) * ch, 0);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Blob& b = blobs[kept[k]];
        // Cells are numbered row by row: with cells of 20 pixels and 30 to a row, a centre at x =
        // 130, y = 45 lies in column 6 of row 2, number 66.
        cellOf[k] = (b.top + b.bottom) / 2 / cell * cw + (b.left + b.right) / 2 / cell;
        ++counts[static_cast<std::size_t>(cellOf[k])];
    }
    std::vector<int> cluster(counts.size(), -1);
    std::vector<int> sizes;
    std::vector<int> stack;
    for (int start = 0; start < static_cast<int>(counts.size()); ++start) {
        // Empty cells separate clusters and are never entered, so a gap of one whole empty cell
        // splits the print in that direction.
        if (counts[static_cast<std::size_t>(start)] == 0 || cluster[static_cast<std::size_t>(start)] >= 0) {
            continue;
        }
        const int id = static_cast<int>(sizes.size());
        sizes.push_back(0);
        cluster[static_cast<std::size_t>(start)] = id;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            // Clusters are filled one at a time, so the last entry belongs to the current one.
            // Size is counted in letters, not in cells, so dense text wins over a thin scatter.
            sizes.back() += counts[static_cast<std::size_t>(at)];
            const int x = at % cw;
            const int y = at / cw;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) {
                        continue;
                    }
                    const auto next = static_cast<std::size_t>(ny * cw + nx);
                    if (counts[next] > 0 && cluster[next] < 0) {
                        cluster[next] = id;
                        stack.push_back(ny * cw + nx);
                    }
                }
            }
        }
    }
    // At least 12 letters were kept, so there is a cluster to find. Among equals the first one met
    // from the top wins.
    const int largest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    // Starts inside out, so that the first letter sets all four edges.
    int left = ink.Width, top = ink.Height, right = -1, bottom = -1;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (cluster[static_cast<std::size_t>(cellOf[k])] == largest) {
            const Blob& b = blobs[kept[k]];
            left = std::min(left, b.left);
            top = std::min(top, b.top);
            right = std::max(right, b.right);
            bottom = std::max(bottom, b.bottom);
        }
    }
    // Room for the commas, accents and descenders beside the letters.
    left = std::max(0, left - letter * 2);
    // One letter height above and below, against two at the sides, each cut at the picture's edge.
    top = std::max(0, top - letter);
    right = std::min(ink.Width - 1, right + letter * 2);
    bottom = std::min(ink.Height - 1, bottom + letter);
    // The edges are inclusive: from 40 to 139 is a width of 100.
    return {left, top, right - left + 1, bottom - top + 1};
}

// Returns the sideways shift per row of the upright strokes, in the sign Sheared takes to
// straighten them. A stroke whose top stands 10 pixels to the right of its foot over 50 rows gives
// -0.2. Under 200 ink pixels it returns 0.
float Slant(const GrayImage& ink)
{
    std::vector<std::pair<int, int>> dots;
    for (int y = 0; y < ink.Height; ++y) {
        for (int x = 0; x < ink.Width; ++x) {
            if (ink.At(x, y) == 0) {
                dots.push_back({x, y});
            }
        }
    }
    if (dots.size() < 200) {
        return 0;
    }
    // Upright strokes pile the ink into few columns: the lean at which the columns' counts, squared and
    // summed, are largest is the print's lean.
    const double centre = ink.Height / 2.0;
    // The steepest lean tried is about 0.83, which moves the outer rows by less than half the
    // height, so this offset keeps the column index from going negative.
    const int reach = ink.Height;
    std::vector<int> columns(static_cast<std::size_t>(ink.Width + 2 * reach + 2));
    const auto score = [&](double slant) {
        std::fill(columns.begin(), columns.end(), 0);
        double sum = 0;
        for (const auto& [x, y] : dots) {
            const auto at = static_cast<std::size_t>(std::lround(x - (y - centre) * slant) + reach);
            // The same running sum of squares as in Skew.
            sum += 2 * columns[at] + 1;
            ++columns[at];
        }
        return sum;
    };
    double best = 0;
    double bestScore = score(0);
    // The end lies a little above 0.8 because repeated adding of 0.04 may overshoot it slightly
    // and lose the last step.
    for (double slant = -0.8; slant <= 0.801; slant += 0.04) {
        // A lean must win by more than a hundredth of a percent. Nearly equal scores therefore
        // keep the earlier choice, and upright print stays at 0.
        if (const double value = score(slant); value > bestScore * 1.0001) {
            best = slant;
            bestScore = value;
        }
    }
    const double coarse = best;
    // Steps of 0.01 on both sides of the winner cover the gap to the next coarse step at 0.04.
    for (double slant = coarse - 0.03; slant <= coarse + 0.031; slant += 0.01) {
        if (const double value = score(slant); value > bestScore * 1.0001) {
            best = slant;
            bestScore = value;
        }
    }
    return static_cast<float>(best);
}

// The distance by which the outermost rows move at most, rounded up: a height of 40 with a slant
// of 0.25 gives 5. Sheared adds this much on both sides, so a position in its result lies that far
// to the right of the source's.
int ShearPad(int height, float slant)
{
    return static_cast<int>(std::ceil(std::abs(slant) * height / 2.0));
}

GrayImage Sheared(const GrayImage& image, float slant)
{
    const int pad = ShearPad(image.Height, slant);
    const int w = image.Width + 2 * pad;
    const int h = image.Height;
    GrayImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(0, w)) * h, 255)};
    if (image.Width <= 0 || h <= 0) {
        return out;
    }
    const double centre = h / 2.0;
    for (int y = 0; y < h; ++y) {
        // Rows above the middle move one way and rows below it the other, which keeps the middle
        // in place. Taking off `pad` makes up for the columns added on the left.
        const double shift = (y + 0.5 - centre) * slant - pad;
        for (int x = 0; x < w; ++x) {
            // Columns outside the source repeat the edge pixel of their row, so the added sides
            // take the ground's level instead of white.
            const double fx = std::clamp(x + shift, 0.0, image.Width - 1.0);
            const int x1 = static_cast<int>(fx);
            const int x2 = std::min(x1 + 1, image.Width - 1);
            const double t = fx - x1;
            // Rows stay at their height, so blending two pixels side by side is enough.
            out.Pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::lround(image.At(x1, y) * (1 - t) + image.At(x2, y) * t));
        }
    }
    return out;
}

// Cuts out the part of the region that lies within the picture. A region wholly outside gives a
// picture without pixels rather than an error.
GrayImage Cropped(const GrayImage& image, Region region)
{
    const int left = std::clamp(region.X, 0, image.Width);
    const int top = std::clamp(region.Y, 0, image.Height);
    // Measured from the region's own X, not from the clamped left, so what is cut off does not
    // come back on the other side: X = -10 with a width of 30 yields columns 0 to 19. Clamping
    // against `left` prevents a negative width.
    const int right = std::clamp(region.X + region.Width, left, image.Width);
    const int bottom = std::clamp(region.Y + region.Height, top, image.Height);
    GrayImage out{right - left, bottom - top, {}};
    out.Pixels.reserve(static_cast<std::size_t>(out.Width) * out.Height);
    for (int y = top; y < bottom; ++y) {
        const auto row = image.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.Width;
        out.Pixels.insert(out.Pixels.end(), row + left, row + right);
    }
    return out;
}

GrayImage Scaled(const GrayImage& image, float factor)
{
    const int w = std::max(1, static_cast<int>(std::lround(image.Width * factor)));
    const int h = std::max(1, static_cast<int>(std::lround(image.Height * factor)));
    GrayImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
    if (image.Width <= 0 || image.Height <= 0) {
        return out;
    }
    // Taken from the rounded size rather than from the factor, so that the output spans the source
    // exactly: 101 pixels at a factor of 0.5 become 51, a step of about 1.98.
    const double sx = static_cast<double>(image.Width) / w;
    const double sy = static_cast<double>(image.Height) / h;
    if (factor < 1) {
        // Each output pixel is the mean of the source pixels it covers.
        for (int y = 0; y < h; ++y) {
            const int top = static_cast<int>(y * sy);
            // One pixel's end is the next one's start, so no source row is skipped or counted
            // twice. At a step of 2.5 the first pixel covers rows 0 and 1, the second rows 2 to 4.
            // At least one row is taken, so the division below has pixels to count.
            const int bottom = std::max(top + 1, std::min(image.Height, static_cast<int>((y + 1) * sy)));
            for (int x = 0; x < w; ++x) {
                const int left = static_cast<int>(x * sx);
                const int right = std::max(left + 1, std::min(image.Width, static_cast<int>((x + 1) * sx)));
                std::uint64_t sum = 0;
                for (int yy = top; yy < bottom; ++yy) {
                    for (int xx = left; xx < right; ++xx) {
                        sum += image.At(xx, yy);
                    }
                }
                out.Pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(
                    sum / static_cast<std::uint64_t>((bottom - top) * (right - left)));
            }
        }
        return out;
    }
    for (int y = 0; y < h; ++y) {
        // Enlarging blends neighbours by distance, measured between pixel centres: at double size,
        // output row 1 lies at source row 0.25. At a factor of 1 the positions meet exactly and
        // the picture is copied unchanged.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, image.Height - 1.0);
        const int y1 = static_cast<int>(fy);
        const int y2 = std::min(y1 + 1, image.Height - 1);
        const double ty = fy - y1;
        for (int x = 0; x < w; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, image.Width - 1.0);
            const int x1 = static_cast<int>(fx);
            const int x2 = std::min(x1 + 1, image.Width - 1);
            const double tx = fx - x1;
            const double top = image.At(x1, y1) * (1 - tx) + image.At(x2, y1) * tx;
            const double bottom = image.At(x1, y2) * (1 - tx) + image.At(x2, y2) * tx;
            out.Pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
        }
    }
    return out;
}

// Turns by quarter turns without blending: each source pixel goes to one place of its own, so no
// grey level changes. An angle that is no multiple of 90 gives an unturned copy.
GrayImage Turned(const GrayImage& image, int clockwise)
{
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // one: -90 becomes 270.
    const int turn = ((clockwise % 360) + 360) % 360;
    const int w = image.Width;
    const int h = image.Height;
    const bool sideways = turn == 90 || turn == 270;
    GrayImage out{sideways ? h : w, sideways ? w : h, std::vector<std::uint8_t>(image.Pixels.size())};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int ox = x;
            int oy = y;
            if (turn == 90) {
                // The top row becomes the right-hand column: in a picture 3 wide and 2 high, the
                // pixel at (0, 0) moves to (1, 0) of the result, which is 2 wide and 3 high.
                ox = h - 1 - y;
                oy = x;
            } else if (turn == 180) {
                ox = w - 1 - x;
                oy = h - 1 - y;
            } else if (turn == 270) {
                ox = y;
                oy = w - 1 - x;
            }
            // Rows of the result are as long as its own width, which is the source's height after
            // a sideways turn.
            out.Pixels[static_cast<std::size_t>(oy) * out.Width + ox] = image.At(x, y);
        }
    }
    return out;
}

} // namespace engine::Platform::TextImage
