#include "kavero/recognition/blurred_barcode.h"

#include "kavero/products/gtin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace kavero {
namespace {

// The fit looks at the brightness this many times per module (the narrowest bar's width).
constexpr int PerModule = 3;
// Modules of quiet zone on either side that the fit expects white.
constexpr int QuietModules = 3;
// The blurs tried, as the standard deviation of the blur in modules.
constexpr std::array<double, 7> Blurs = {0.45, 0.7, 1.0, 1.35, 1.75, 2.2, 2.8};
// The blur (an index into `Blurs`) a first, coarse search tries, and how many of its best places the
// fine search refines.
constexpr std::size_t CoarseBlur = 2;
constexpr std::size_t Refined = 2;
// How much narrower than the stretch of bars suggests the coarse search also makes the modules.
constexpr std::array<double, 5> Narrowings = {0.12, 0.18, 0.24, 0.31, 0.37};
// The bars' region: the blocks with at least this share of the strongest block's changes along the
// lines, widened along them by this share of its length on either side.
constexpr double RegionShare = 0.3;
constexpr double RegionMargin = 0.15;
// How many bands the fit reads across the bars' region, besides those across the whole picture.
constexpr int RegionBands = 6;
// A line whose best coarse fit leaves more than this unexplained holds no code worth refining, nor does
// a symbology whose best coarse fit leaves more than this many times the best one's.
constexpr double MaxCoarseResidual = 0.24;
constexpr double RivalCoarse = 1.3;
// How much wider the modules at one end may be than the average, as a share of it.
constexpr double MaxBend = 0.3;
// A reading counts only when the best other digit in every place costs this many samples' worth of
// the fit's own noise more.
constexpr double MinMargin = 15.0;
// And when what the fit leaves unexplained is at most this share of the contrast between bar and space.
constexpr double MaxResidual = 0.2;
// Lines shorter than this many pixels per module are too coarse to hold a code.
constexpr double MinModulePixels = 0.8;
// A gap inside the bars' stretch: changes below this share of their mean there.
constexpr double MaxGapChange = 0.2;
// Runs of pieces between gaps that are at least this share of the stretch may hold the code, at most
// this many of them.
constexpr double MinPieceShare = 0.35;
constexpr std::size_t MaxPieceRuns = 3;
// The shares of the strongest changes along a line that mark where its bars may be.
constexpr std::array<double, 2> ExtentShares = {0.25, 0.1};

using Pattern = std::array<std::uint8_t, 7>;

constexpr std::array<const char*, 10> LeftOdd = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                                 "0110001", "0101111", "0111011", "0110111", "0001011"};
// Which halves of the left digits are even (G), by the first digit of an EAN-13, and by the check digit
// of a UPC-E of number system 0.
constexpr std::array<const char*, 10> FirstDigitParity = {"OOOOOO", "OOEOEE", "OOEEOE", "OOEEEO", "OEOOEE",
                                                          "OEEOOE", "OEEEOO", "OEOEOE", "OEOEEO", "OEEOEO"};
constexpr std::array<const char*, 10> UpcEParity = {"EEEOOO", "EEOEOO", "EEOOEO", "EEOOOE", "EOEEOO",
                                                    "EOOEEO", "EOOOEE", "EOEOEO", "EOEOOE", "EOOEOE"};

Pattern Odd(int digit)
{
    Pattern p{};
    for (int k = 0; k < 7; ++k) {
        p[k] = LeftOdd[digit][k] == '1' ? 1 : 0;
    }
    return p;
}

Pattern RightHand(int digit)
{
    Pattern p = Odd(digit);
    for (auto& v : p) {
        v = 1 - v;
    }
    return p;
}

Pattern Even(int digit)
{
    Pattern p = RightHand(digit);
    std::reverse(p.begin(), p.end());
    return p;
}

/// The symbologies the fit reads: EAN-13 (and so UPC-A, an EAN-13 with a leading zero), EAN-8, UPC-E.
enum class Shape { Ean13, Ean8, UpcE };
constexpr std::array<Shape, 3> Shapes = {Shape::Ean13, Shape::Ean8, Shape::UpcE};

/// A symbology's modules: guards fixed, digits in slots of seven.
struct Layout {
    Shape shape = Shape::Ean13;
    int modules = 0;
    std::vector<std::uint8_t> guards;
    std::vector<int> slots;
    // Per slot: whether it holds a right-hand digit, and its candidates (digit, even), in order.
    std::vector<bool> right;
    std::vector<std::vector<std::pair<int, bool>>> candidates;
};

Layout MakeLayout(Shape shape)
{
    Layout layout;
    layout.shape = shape;
    const int left = shape == Shape::Ean8 ? 4 : 6;
    const int right = shape == Shape::UpcE ? 0 : left;
    const int middle = 3 + 7 * left;
    // A UPC-E ends in a guard of six modules where the others have a middle guard and a right half.
    layout.modules = shape == Shape::UpcE ? middle + 6 : middle + 5 + 7 * right + 3;
    layout.guards.assign(static_cast<std::size_t>(layout.modules), 0);
    const std::vector<int> bars =
        shape == Shape::UpcE
            ? std::vector<int>{0, 2, middle + 1, middle + 3, middle + 5}
            : std::vector<int>{0, 2, middle + 1, middle + 3, layout.modules - 3, layout.modules - 1};
    for (int k : bars) {
        layout.guards[static_cast<std::size_t>(k)] = 1;
    }
    for (int i = 0; i < left; ++i) {
        layout.slots.push_back(3 + 7 * i);
        layout.right.push_back(false);
        std::vector<std::pair<int, bool>> candidates;
        for (bool even : {false, true}) {
            // An EAN-8's left half has no parities to spell a digit with.
            if (even && shape == Shape::Ean8) {
                continue;
            }
            for (int d = 0; d < 10; ++d) {
                candidates.emplace_back(d, even);
            }
        }
        layout.candidates.push_back(std::move(candidates));
    }
    for (int i = 0; i < right; ++i) {
        layout.slots.push_back(middle + 5 + 7 * i);
        layout.right.push_back(true);
        std::vector<std::pair<int, bool>> candidates;
        for (int d = 0; d < 10; ++d) {
            candidates.emplace_back(d, false);
        }
        layout.candidates.push_back(std::move(candidates));
    }
    return layout;
}

const Layout& LayoutOf(Shape shape)
{
    static const std::array<Layout, 3> layouts = {MakeLayout(Shape::Ean13), MakeLayout(Shape::Ean8),
                                                  MakeLayout(Shape::UpcE)};
    return layouts[static_cast<std::size_t>(shape)];
}

double Phi(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

/// A layout's blurred patterns at one blur, as seen by the samples: the guards over every sample, and
/// each slot's candidates over the samples the slot reaches.
struct Blurred {
    int reach = 0; // modules a bar's blur reaches beyond it
    int samples = 0;
    std::vector<float> guards;
    std::vector<int> windowStart;
    int window = 0;
    // [slot][candidate][sample in window]
    std::vector<std::vector<std::vector<float>>> slots;
    std::vector<std::vector<float>> half;
};

Blurred MakeBlurred(const Layout& layout, double blur)
{
    Blurred b;
    b.reach = static_cast<int>(std::ceil(3 * blur)) + 1;
    b.samples = PerModule * (layout.modules + 2 * QuietModules);
    // The response of one module at sample offsets u from its start: kernel[u + reach * PerModule].
    std::vector<float> kernel(static_cast<std::size_t>(PerModule * (2 * b.reach + 1)));
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double t = (static_cast<double>(i) - PerModule * b.reach + 0.5) / PerModule;
        kernel[i] = static_cast<float>(Phi(t / blur) - Phi((t - 1) / blur));
    }
    const auto add = [&](std::vector<float>& into, int firstSample, int module, float weight) {
        const int start = PerModule * (QuietModules + module);
        for (std::size_t i = 0; i < kernel.size(); ++i) {
            const int j = start - PerModule * b.reach + static_cast<int>(i) - firstSample;
            if (j >= 0 && j < static_cast<int>(into.size())) {
                into[static_cast<std::size_t>(j)] += weight * kernel[i];
            }
        }
    };
    b.guards.assign(static_cast<std::size_t>(b.samples), 0.f);
    for (int k = 0; k < layout.modules; ++k) {
        if (layout.guards[static_cast<std::size_t>(k)]) {
            add(b.guards, 0, k, 1.f);
        }
    }
    b.window = PerModule * (7 + 2 * b.reach);
    for (std::size_t s = 0; s < layout.slots.size(); ++s) {
        const int first = PerModule * (QuietModules + layout.slots[s] - b.reach);
        b.windowStart.push_back(first);
        std::vector<std::vector<float>> candidates;
        for (const auto& [digit, even] : layout.candidates[s]) {
            const Pattern p = layout.right[s] ? RightHand(digit) : even ? Even(digit) : Odd(digit);
            std::vector<float> v(static_cast<std::size_t>(b.window), 0.f);
            for (int k = 0; k < 7; ++k) {
                if (p[static_cast<std::size_t>(k)]) {
                    add(v, first, layout.slots[s] + k, 1.f);
                }
            }
            candidates.push_back(std::move(v));
        }
        b.slots.push_back(std::move(candidates));
        std::vector<float> half(static_cast<std::size_t>(b.window), 0.f);
        for (int k = 0; k < 7; ++k) {
            add(half, first, layout.slots[s] + k, 0.5f);
        }
        b.half.push_back(std::move(half));
    }
    return b;
}

const std::vector<Blurred>& BlurredLayouts(Shape shape)
{
    static const std::array<std::vector<Blurred>, 3> layouts = [] {
        std::array<std::vector<Blurred>, 3> all;
        for (Shape each : Shapes) {
            for (double blur : Blurs) {
                all[static_cast<std::size_t>(each)].push_back(MakeBlurred(LayoutOf(each), blur));
            }
        }
        return all;
    }();
    return layouts[static_cast<std::size_t>(shape)];
}

/// One fit of a layout to the sampled brightness s (weights w: 0 off the line).
struct Fit {
    double cost = std::numeric_limits<double>::infinity();
    double residual = 0; // per sample, over the contrast
    double margin = 0;
    std::vector<int> choice;
};

class Fitter {
public:
    Fitter(const Layout& layout, const Blurred& blurred, const std::vector<float>& s,
           const std::vector<float>& w)
        : _layout(layout), _b(blurred), _s(s), _w(w)
    {
    }

    /// Greedy digits, then `sweeps` rounds of changing one digit at a time while that explains more.
    /// `warm`: digits to start from instead (those of a fit nearby).
    Fit Run(int sweeps, bool withMargin, const std::vector<int>& warm = {})
    {
        _model = _b.guards;
        if (warm.size() == _layout.slots.size()) {
            _choice = warm;
            for (std::size_t i = 0; i < _layout.slots.size(); ++i) {
                Apply(i, _b.slots[i][static_cast<std::size_t>(_choice[i])], 1.f);
            }
            InitialLevels();
            Levels();
        } else {
            _choice.assign(_layout.slots.size(), -1);
            for (std::size_t i = 0; i < _layout.slots.size(); ++i) {
                Apply(i, _b.half[i], 1.f);
            }
            InitialLevels();
        }
        Residuals();
        for (int sweep = 0; sweep <= sweeps; ++sweep) {
            bool changed = false;
            for (std::size_t i = 0; i < _layout.slots.size(); ++i) {
                const std::vector<float>& current = _choice[i] < 0 ? _b.half[i] : _b.slots[i][_choice[i]];
                int best = _choice[i];
                float bestDelta = _choice[i] < 0 ? std::numeric_limits<float>::infinity() : 0.f;
                for (std::size_t c = 0; c < _b.slots[i].size(); ++c) {
                    if (static_cast<int>(c) == _choice[i]) {
                        continue;
                    }
                    const float delta = Delta(i, current, _b.slots[i][c]);
                    if (delta < bestDelta) {
                        bestDelta = delta;
                        best = static_cast<int>(c);
                    }
                }
                if (best != _choice[i]) {
                    Apply(i, current, -1.f);
                    Apply(i, _b.slots[i][static_cast<std::size_t>(best)], 1.f);
                    _choice[i] = best;
                    changed = true;
                }
            }
            Levels();
            Residuals();
            if (!changed && sweep > 0) {
                break;
            }
        }
        Fit fit;
        fit.choice = _choice;
        double cost = 0;
        double weight = 0;
        for (std::size_t j = 0; j < _r.size(); ++j) {
            cost += static_cast<double>(_r[j]) * _r[j];
            weight += _w[j];
        }
        const double variance = cost / std::max(1.0, weight);
        fit.residual = _gain > 1e-6 ? std::sqrt(variance) / _gain : 1e9;
        if (withMargin) {
            const double noise = std::max(variance, 1e-4 * _gain * _gain);
            double margin = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < _layout.slots.size(); ++i) {
                const auto& current = _b.slots[i][static_cast<std::size_t>(_choice[i])];
                for (std::size_t c = 0; c < _b.slots[i].size(); ++c) {
                    if (static_cast<int>(c) != _choice[i]) {
                        margin = std::min(margin, Delta(i, current, _b.slots[i][c]) / noise);
                    }
                }
            }
            fit.margin = margin;
        }
        return fit;
    }

private:
    /// What the current pattern and levels leave unexplained at each sample (0 off the line).
    void Residuals()
    {
        _r.resize(_s.size());
        const double step = 1.0 / static_cast<double>(_s.size());
        for (std::size_t j = 0; j < _s.size(); ++j) {
            const double predicted = _white + _slope * (static_cast<double>(j) * step) - _gain * _model[j];
            _r[j] = static_cast<float>(_w[j] * (_s[j] - predicted));
        }
    }

    /// The change of cost when slot i's pattern `from` becomes `to`: the prediction drops by the
    /// contrast times the model's change, so each residual grows by that.
    float Delta(std::size_t i, const std::vector<float>& from, const std::vector<float>& to) const
    {
        float delta = 0;
        const int start = _b.windowStart[i];
        const int first = std::max(0, -start);
        const int last = std::min(_b.window, static_cast<int>(_s.size()) - start);
        for (int k = first; k < last; ++k) {
            const std::size_t j = static_cast<std::size_t>(start + k);
            const float change = _g * (to[k] - from[k]) * _w[j];
            delta += change * (2 * _r[j] + change);
        }
        return delta;
    }

    void Apply(std::size_t i, const std::vector<float>& pattern, float sign)
    {
        const int start = _b.windowStart[i];
        const bool residuals = _r.size() == _s.size();
        const int first = std::max(0, -start);
        const int last = std::min(_b.window, static_cast<int>(_model.size()) - start);
        for (int k = first; k < last; ++k) {
            const std::size_t j = static_cast<std::size_t>(start + k);
            _model[j] += sign * pattern[k];
            if (residuals) {
                _r[j] += sign * _g * pattern[k] * _w[j];
            }
        }
    }

    void InitialLevels()
    {
        std::vector<float> values;
        for (std::size_t j = 0; j < _s.size(); ++j) {
            if (_w[j] > 0) {
                values.push_back(_s[j]);
            }
        }
        if (values.empty()) {
            return;
        }
        std::nth_element(values.begin(), values.begin() + values.size() * 9 / 10, values.end());
        const double white = values[values.size() * 9 / 10];
        std::nth_element(values.begin(), values.begin() + values.size() / 10, values.end());
        const double black = values[values.size() / 10];
        _white = white;
        _slope = 0;
        _gain = std::max(1.0, white - black);
        _g = static_cast<float>(_gain);
    }

    /// White level, its slope along the line and the contrast by least squares.
    void Levels()
    {
        double a[3][3] = {};
        double b[3] = {};
        const double step = 1.0 / static_cast<double>(_s.size());
        for (std::size_t j = 0; j < _s.size(); ++j) {
            if (_w[j] == 0.f) {
                continue;
            }
            const double x[3] = {1.0, static_cast<double>(j) * step, -_model[j]};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    a[r][c] += x[r] * x[c];
                }
                b[r] += x[r] * _s[j];
            }
        }
        // Gauss-Jordan; a singular system keeps the levels as they are.
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 3; ++r) {
                if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
                    pivot = r;
                }
            }
            if (std::abs(a[pivot][col]) < 1e-9) {
                return;
            }
            std::swap(a[col], a[pivot]);
            std::swap(b[col], b[pivot]);
            for (int r = 0; r < 3; ++r) {
                if (r != col) {
                    const double f = a[r][col] / a[col][col];
                    for (int c = 0; c < 3; ++c) {
                        a[r][c] -= f * a[col][c];
                    }
                    b[r] -= f * b[col];
                }
            }
        }
        const double gain = b[2] / a[2][2];
        if (gain <= 0) {
            return;
        }
        _white = b[0] / a[0][0];
        _slope = b[1] / a[1][1];
        _gain = gain;
        _g = static_cast<float>(gain);
    }

    const Layout& _layout;
    const Blurred& _b;
    const std::vector<float>& _s;
    const std::vector<float>& _w;
    std::vector<float> _model;
    std::vector<int> _choice;
    std::vector<float> _r;
    double _white = 0;
    double _slope = 0;
    double _gain = 1;
    float _g = 1;
};

/// The brightness at the layout's samples when its first module starts at `start` and modules are
/// `module` pixels wide on average.
void Sample(std::span<const float> line, double start, double module, double bend, int samples, int modules,
            std::vector<float>& s, std::vector<float>& w)
{
    s.assign(static_cast<std::size_t>(samples), 0.f);
    w.assign(static_cast<std::size_t>(samples), 0.f);
    const int last = static_cast<int>(line.size()) - 1;
    for (int j = 0; j < samples; ++j) {
        // `bend` widens the modules evenly from one end to the other, as a code seen at a slant or on a
        // can shows them, and keeps both ends where they are.
        const double u = (j + 0.5) / PerModule - QuietModules;
        const double x = start + module * (u + bend * u * (u - modules) / modules);
        if (x < 0 || x > last) {
            continue;
        }
        const int x0 = std::min(static_cast<int>(x), last - 1);
        const double f = x - x0;
        s[static_cast<std::size_t>(j)] = static_cast<float>(line[x0] * (1 - f) + line[x0 + 1] * f);
        w[static_cast<std::size_t>(j)] = 1.f;
    }
}

/// Where the bars may be along the line: the longest stretch of steady brightness changes, as a strict
/// and a lenient threshold on the changes find it (blur flattens some stretches of thin bars).
std::vector<std::pair<double, double>> Extents(std::span<const float> line)
{
    std::vector<std::pair<double, double>> extents;
    const int n = static_cast<int>(line.size());
    if (n < 40) {
        return extents;
    }
    std::vector<double> change(static_cast<std::size_t>(n), 0.0);
    for (int x = 1; x + 1 < n; ++x) {
        change[x] = std::abs(line[x + 1] - line[x - 1]);
    }
    const int half = std::max(2, n / 60);
    std::vector<double> activity(static_cast<std::size_t>(n), 0.0);
    double sum = 0;
    for (int x = 0; x < n; ++x) {
        sum += change[x];
        if (x - 2 * half - 1 >= 0) {
            sum -= change[x - 2 * half - 1];
        }
        if (x - half >= 0) {
            activity[x - half] = sum;
        }
    }
    const double peak = *std::max_element(activity.begin(), activity.end());
    if (peak <= 0) {
        return extents;
    }
    for (double share : ExtentShares) {
        int bestStart = -1, bestEnd = -1, start = -1, lastActive = -1;
        for (int x = 0; x < n; ++x) {
            if (activity[x] <= share * peak) {
                continue;
            }
            if (start < 0 || x - lastActive > 4 * half) {
                start = x;
            }
            lastActive = x;
            if (lastActive - start > bestEnd - bestStart) {
                bestStart = start;
                bestEnd = lastActive;
            }
        }
        if (bestStart < 0) {
            continue;
        }
        const auto add = [&](double first, double end) {
            const bool known = std::ranges::any_of(extents, [&](const auto& e) {
                return std::abs(e.first - first) + std::abs(e.second - end) < 0.05 * (end - first);
            });
            if (!known) {
                extents.push_back({first, end});
            }
        };
        add(bestStart + 0.5 * half, bestEnd - 0.5 * half);
    }
    // The stretch may hold more than the code: an add-on beside it, a package's edge before its quiet
    // zone. Quiet gaps inside it part it into pieces; runs of whole pieces long enough for a code are
    // where it may be too.
    if (extents.empty()) {
        return extents;
    }
    const auto [first, end] = extents.front();
    const int a = static_cast<int>(first), b = static_cast<int>(end);
    double mean = 0;
    for (int x = a; x < b; ++x) {
        mean += change[x];
    }
    mean /= std::max(1, b - a);
    std::vector<std::pair<int, int>> pieces;
    int pieceStart = a, quietStart = -1;
    const int minGap = std::max(3, (b - a) / 40);
    for (int x = a; x <= b; ++x) {
        const bool quiet = x < b && (change[x - 1] + change[x] + change[x + 1]) < 3 * MaxGapChange * mean;
        if (quiet && quietStart < 0) {
            quietStart = x;
        } else if (!quiet && quietStart >= 0) {
            if (x - quietStart >= minGap && quietStart > pieceStart) {
                pieces.push_back({pieceStart, quietStart});
                pieceStart = x;
            }
            quietStart = -1;
        }
    }
    pieces.push_back({pieceStart, b});
    std::vector<std::pair<double, double>> runs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = i; j < pieces.size(); ++j) {
            const int length = pieces[j].second - pieces[i].first;
            if ((i > 0 || j + 1 < pieces.size()) && length >= MinPieceShare * (b - a)) {
                runs.push_back({pieces[i].first, pieces[j].second});
            }
        }
    }
    std::ranges::sort(runs, [](const auto& x, const auto& y) { return x.second - x.first > y.second - y.first; });
    const std::size_t whole = extents.size();
    for (const auto& run : runs) {
        if (extents.size() >= whole + MaxPieceRuns) {
            break;
        }
        const double runFirst = run.first;
        const double runEnd = run.second;
        const bool known = std::ranges::any_of(extents, [&](const auto& e) {
            return std::abs(e.first - runFirst) + std::abs(e.second - runEnd) < 0.05 * (runEnd - runFirst);
        });
        if (!known) {
            extents.push_back({runFirst, runEnd});
        }
    }
    return extents;
}

/// The code the chosen digits spell, as the decoders return it, if they spell one: an EAN-13's first
/// digit and a UPC-E's check digit are in its left half's parities.
std::optional<BarcodeCode> CodeOf(const Layout& layout, const std::vector<int>& choice)
{
    std::string parity;
    std::string digits;
    for (std::size_t i = 0; i < choice.size(); ++i) {
        const auto [digit, even] = layout.candidates[i][static_cast<std::size_t>(choice[i])];
        digits += static_cast<char>('0' + digit);
        if (i < 6) {
            parity += even ? 'E' : 'O';
        }
    }
    std::optional<BarcodeCode> code;
    switch (layout.shape) {
    case Shape::Ean13:
        for (int first = 0; first < 10; ++first) {
            if (parity == FirstDigitParity[first]) {
                const std::string all = static_cast<char>('0' + first) + digits;
                code = first == 0 ? BarcodeCode{all.substr(1), Symbology::UpcA}
                                  : BarcodeCode{all, Symbology::Ean13};
            }
        }
        break;
    case Shape::Ean8:
        code = BarcodeCode{digits, Symbology::Ean8};
        break;
    case Shape::UpcE:
        // Number system 0 only: the left half of an EAN-13 seen alone spells number system 1.
        for (int check = 0; check < 10; ++check) {
            if (parity == UpcEParity[check]) {
                if (auto expanded =
                        NormalizeBarcode("0" + digits + static_cast<char>('0' + check), Symbology::UpcE)) {
                    code = BarcodeCode{std::move(*expanded), Symbology::UpcE};
                }
            }
        }
        break;
    }
    if (!code || !Gtin::ValidCheckDigit(code->Text)) {
        return std::nullopt;
    }
    return code;
}

/// Where a layout may lie along a line, and how blurred, with how well its best digits fit there.
struct Placement {
    Shape shape = Shape::Ean13;
    double residual = std::numeric_limits<double>::infinity();
    bool backwards = false;
    double start = 0;
    double module = 0;
    std::size_t blur = 0;
    double bend = 0;
    // The digits its fit chose.
    std::vector<int> choice;
};

Fit FitAt(std::span<const float> line, const Placement& at, int sweeps, bool withMargin,
          const std::vector<int>& warm = {})
{
    thread_local std::vector<float> s, w;
    const Layout& layout = LayoutOf(at.shape);
    const auto& blurred = BlurredLayouts(at.shape)[at.blur];
    Sample(line, at.start, at.module, at.bend, blurred.samples, layout.modules, s, w);
    Fitter fitter(layout, blurred, s, w);
    return fitter.Run(sweeps, withMargin, warm);
}

/// Where bars most likely are: the blocks whose brightness changes along the lines (rows, or columns)
/// far more than across them, grown from the strongest one, widened along the lines for the quiet
/// zones and the blur.
std::optional<BarcodeBox> BarsRegion(const engine::ar::GrayFrame& frame, bool columns)
{
    const int block = std::max(4, std::min(frame.Width, frame.Height) / 40);
    const int bw = frame.Width / block;
    const int bh = frame.Height / block;
    if (bw < 3 || bh < 3) {
        return std::nullopt;
    }
    std::vector<double> energy(static_cast<std::size_t>(bw) * bh, 0.0);
    for (int y = 1; y + 1 < bh * block; ++y) {
        const std::uint8_t* row = frame.Pixels.data() + static_cast<std::size_t>(y) * frame.Stride;
        for (int x = 1; x + 1 < bw * block; ++x) {
            const int gx = std::abs(row[x + 1] - row[x - 1]);
            const int gy = std::abs(row[x + frame.Stride] - row[x - frame.Stride]);
            const int along = columns ? gy - gx : gx - gy;
            if (along > 0) {
                energy[static_cast<std::size_t>(y / block) * bw + x / block] += along;
            }
        }
    }
    std::vector<double> smooth(energy.size(), 0.0);
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            double sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = std::clamp(y + dy, 0, bh - 1), xx = std::clamp(x + dx, 0, bw - 1);
                    sum += energy[static_cast<std::size_t>(yy) * bw + xx];
                }
            }
            smooth[static_cast<std::size_t>(y) * bw + x] = sum;
        }
    }
    const auto peak = std::max_element(smooth.begin(), smooth.end());
    if (*peak <= 0) {
        return std::nullopt;
    }
    const double threshold = RegionShare * *peak;
    std::vector<std::uint8_t> seen(smooth.size(), 0);
    std::vector<int> stack{static_cast<int>(peak - smooth.begin())};
    seen[static_cast<std::size_t>(stack.back())] = 1;
    int left = bw, top = bh, right = -1, bottom = -1;
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        const int x = at % bw, y = at / bw;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= bw || yy >= bh) {
                continue;
            }
            const std::size_t next = static_cast<std::size_t>(yy) * bw + xx;
            if (!seen[next] && smooth[next] >= threshold) {
                seen[next] = 1;
                stack.push_back(static_cast<int>(next));
            }
        }
    }
    BarcodeBox box{left * block, top * block, (right + 1) * block, (bottom + 1) * block};
    const int margin =
        static_cast<int>(RegionMargin * (columns ? box.Bottom - box.Top : box.Right - box.Left)) + block;
    if (columns) {
        box.Top = std::max(0, box.Top - margin);
        box.Bottom = std::min(frame.Height, box.Bottom + margin);
    } else {
        box.Left = std::max(0, box.Left - margin);
        box.Right = std::min(frame.Width, box.Right + margin);
    }
    return box;
}

} // namespace

namespace {

/// Whether the line holds every sample of the layout where `at` places it, quiet zones included.
bool Covers(std::span<const float> line, const Placement& at)
{
    const double modules = LayoutOf(at.shape).modules;
    const auto x = [&](double u) {
        return at.start + at.module * (u + at.bend * u * (u - modules) / modules);
    };
    return x(0.5 / PerModule - QuietModules) >= 0 &&
           x(modules + QuietModules - 0.5 / PerModule) <= static_cast<double>(line.size()) - 1;
}

/// Where one symbology may lie along the line, coarsely, the best first.
std::vector<Placement> CoarsePlacements(std::span<const float> brightness, std::span<const float> reversed,
                                        const std::vector<std::pair<double, double>>& extents, Shape shape)
{
    const double last = static_cast<double>(brightness.size()) - 1;
    const auto lineOf = [&](const Placement& at) {
        return at.backwards ? reversed : brightness;
    };
    // Coarsely: the extent's ends shifted and the modules widened, at one blur, greedy digits only.
    std::vector<Placement> coarse;
    const int modules = LayoutOf(shape).modules;
    for (const auto& [first, end] : extents) {
        for (bool backwards : {false, true}) {
            const double start = backwards ? last - end : first;
            const double module = (end - first) / modules;
            if (module < MinModulePixels) {
                break;
            }
            const auto tryAt = [&](double at0, double width) {
                Placement at;
                at.shape = shape;
                at.backwards = backwards;
                at.start = at0;
                at.module = width;
                at.blur = CoarseBlur;
                at.residual = FitAt(lineOf(at), at, 0, false).residual;
                coarse.push_back(at);
            };
            for (int shift = -4; shift <= 4; ++shift) {
                for (int widen = -3; widen <= 3; ++widen) {
                    tryAt(start + 0.5 * shift * module, module * (1 + 0.03 * widen));
                }
            }
            // The stretch often reaches past the code (text, an add-on, the picture's edge beside it):
            // narrower modules too, from either end.
            for (double narrow : Narrowings) {
                const double width = module * (1 - narrow);
                for (int shift = -3; shift <= 3; ++shift) {
                    tryAt(start + 0.5 * shift * module, width);
                    tryAt(start + (end - first) - modules * width + 0.5 * shift * module, width);
                }
            }
        }
    }
    std::sort(coarse.begin(), coarse.end(),
              [](const Placement& x, const Placement& y) { return x.residual < y.residual; });
    return coarse;
}

/// The code the best few coarse placements of one symbology read, refined, if they read one.
std::optional<FittedBarcode> Refine(std::span<const float> brightness, std::span<const float> reversed,
                                    const std::vector<Placement>& coarse)
{
    const auto lineOf = [&](const Placement& at) {
        return at.backwards ? reversed : brightness;
    };
    // Finely, around the best few: first the blur, then the start and the module's width.
    Placement best;
    for (std::size_t k = 0; k < std::min(Refined, coarse.size()); ++k) {
        Placement around = coarse[k];
        for (std::size_t blur = 0; blur < Blurs.size(); ++blur) {
            Placement at = around;
            at.blur = blur;
            at.residual = FitAt(lineOf(at), at, 1, false).residual;
            if (at.residual < around.residual || blur == 0) {
                around = at;
            }
        }
        // Then climb: move the start, the modules' width, their bend or the blur while that fits better,
        // in ever finer steps.
        // Each step starts from the digits of the last: a small move changes few of them.
        {
            const Fit fit = FitAt(lineOf(around), around, 2, false);
            around.residual = fit.residual;
            around.choice = fit.choice;
        }
        double step = 0.25;
        double widen = 0.01;
        double bend = 0.04;
        for (int finer = 0; finer < 4;) {
            Placement next = around;
            for (const auto& [dStart, dModule, dBend, dBlur] :
                 {std::tuple{step, 0.0, 0.0, 0}, std::tuple{-step, 0.0, 0.0, 0},
                  std::tuple{0.0, widen, 0.0, 0}, std::tuple{0.0, -widen, 0.0, 0},
                  std::tuple{0.0, 0.0, bend, 0}, std::tuple{0.0, 0.0, -bend, 0}, std::tuple{0.0, 0.0, 0.0, 1},
                  std::tuple{0.0, 0.0, 0.0, -1}}) {
                Placement at = around;
                if ((dBlur < 0 && at.blur == 0) || (dBlur > 0 && at.blur + 1 == Blurs.size())) {
                    continue;
                }
                at.blur = static_cast<std::size_t>(static_cast<int>(at.blur) + dBlur);
                at.start += dStart * around.module;
                at.module *= 1 + dModule;
                at.bend = std::clamp(at.bend + dBend, -MaxBend, MaxBend);
                const Fit fit = FitAt(lineOf(at), at, 1, false, around.choice);
                at.residual = fit.residual;
                at.choice = fit.choice;
                if (at.residual < next.residual) {
                    next = at;
                }
            }
            if (next.residual < around.residual) {
                around = next;
            } else {
                step /= 2;
                widen /= 2;
                bend /= 2;
                ++finer;
            }
        }
        if (around.residual < best.residual) {
            best = around;
        }
    }
    if (best.residual > MaxResidual) {
        return std::nullopt;
    }
    const Fit fit = FitAt(lineOf(best), best, 4, true, best.choice);
    if (fit.margin < MinMargin || fit.residual > MaxResidual) {
        return std::nullopt;
    }
    // A short code must lie whole on the line, quiet zones and all: the stub of a longer code at the
    // picture's edge, its quiet zone beyond the line, fits one.
    if (best.shape != Shape::Ean13 && !Covers(lineOf(best), best)) {
        return std::nullopt;
    }
    auto code = CodeOf(LayoutOf(best.shape), fit.choice);
    if (!code) {
        return std::nullopt;
    }
    return FittedBarcode{std::move(*code), fit.margin};
}

} // namespace

std::optional<FittedBarcode> FitBarcodeLine(std::span<const float> brightness)
{
    const auto extents = Extents(brightness);
    const std::vector<float> reversed(brightness.rbegin(), brightness.rend());
    std::array<std::vector<Placement>, Shapes.size()> coarse;
    double bestCoarse = std::numeric_limits<double>::infinity();
    for (Shape shape : Shapes) {
        auto& placements = coarse[static_cast<std::size_t>(shape)];
        placements = CoarsePlacements(brightness, reversed, extents, shape);
        if (!placements.empty()) {
            bestCoarse = std::min(bestCoarse, placements.front().residual);
        }
    }
    // Only the symbologies that fit about as well as the best coarsely are refined: refining costs most.
    const double refined = std::min(MaxCoarseResidual, RivalCoarse * bestCoarse);
    std::optional<FittedBarcode> best;
    for (const auto& placements : coarse) {
        if (placements.empty() || placements.front().residual > refined) {
            continue;
        }
        auto fit = Refine(brightness, reversed, placements);
        if (!fit) {
            continue;
        }
        // Two symbologies that both explain the line: it is too unclear to say which is printed.
        if (best) {
            return std::nullopt;
        }
        best = std::move(fit);
    }
    return best;
}

std::vector<FittedBand> FitBarcodeBands(const engine::ar::GrayFrame& frame, int bands, bool columns)
{
    std::vector<FittedBand> found;
    if (bands <= 0) {
        return found;
    }
    const BarcodeBox whole{0, 0, frame.Width, frame.Height};
    const auto region = BarsRegion(frame, columns);
    for (const BarcodeBox& box : {whole, region.value_or(BarcodeBox{})}) {
        // Along the bars' lines, `along`; across them, `across`.
        const int alongFirst = columns ? box.Top : box.Left;
        const int alongEnd = columns ? box.Bottom : box.Right;
        const int acrossFirst = columns ? box.Left : box.Top;
        const int acrossEnd = columns ? box.Right : box.Bottom;
        const int length = alongEnd - alongFirst;
        const int across = acrossEnd - acrossFirst;
        const int count = &box == &whole ? bands : RegionBands;
        if (length < 40 || across <= 0) {
            continue;
        }
        const int width = std::max(1, across / (2 * count));
        std::vector<float> line(static_cast<std::size_t>(length));
        for (int k = 0; k < count; ++k) {
            const int first =
                acrossFirst + std::max(0, static_cast<int>((k + 0.5) * across / count) - width / 2);
            const int end = std::min(acrossEnd, first + width);
            std::fill(line.begin(), line.end(), 0.f);
            for (int i = first; i < end; ++i) {
                for (int x = 0; x < length; ++x) {
                    const std::size_t at = columns
                                               ? static_cast<std::size_t>(alongFirst + x) * frame.Stride + i
                                               : static_cast<std::size_t>(i) * frame.Stride + alongFirst + x;
                    line[static_cast<std::size_t>(x)] += frame.Pixels[at];
                }
            }
            for (auto& v : line) {
                v /= static_cast<float>(end - first);
            }
            if (auto fit = FitBarcodeLine(line)) {
                // Bands of the region that lie within one band of the whole picture count as that one:
                // they read nearly the same pixels.
                const int full = std::max(1, columns ? frame.Width : frame.Height);
                found.push_back({std::min(bands - 1, (first + end) / 2 * bands / full), std::move(*fit)});
            }
        }
    }
    return found;
}

} // namespace kavero
