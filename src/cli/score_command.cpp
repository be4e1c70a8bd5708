/*
 * Reads product documents, rates each product and prints the result as plain text or as one JSON
 * line per document. For each file, Score reads the text, parses it into a product, computes the
 * score and only then checks the profile, since that check takes the score as well. A document
 * that cannot be read or holds no product is reported on standard error, and the others still go
 * through. While a document is parsed, the global log sink is redirected so the parser's warning
 * can be quoted in that report.
 */
#include "cli/commands.h"
#include "cli/product_json.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/additives.h"
#include "kavero/assessment/product_score.h"
#include "kavero/assessment/profile.h"
#include "kavero/products/open_food_facts.h"

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace kavero::cli {
namespace {

// Used to build text keys from names: a risk named "High" would look up "risk.high". Renaming a
// risk or verdict therefore changes the key that must exist in the texts.
std::string Lower(std::string_view text)
{
    return engine::Text::ToLowerInvariant(text);
}

// A value per 100 with its unit, or "?" when the document does not give it.
std::string Amount(float value, std::string_view unit)
{
    // Only negative values count as missing; 0 is a real amount and is printed as a number.
    return value < 0 ? std::string("?") : Loc::Number(value, 3) + " " + std::string(unit);
}

std::string LevelText(int level)
{
    return level < 0 ? std::string("?") : Loc::T(ProductScore::LevelKey(level));
}

void PrintPlain(const ProductData& p, const ProductScore& s, const Profile::Result& check)
{
    std::cout << (p.Name.empty() ? "?" : p.Name) << '\n';
    std::cout << "  barcode:   " << p.Barcode << '\n';
    std::cout << "  brand:     " << p.Brand << '\n';
    std::cout << "  quantity:  " << p.QuantityText;
    const std::string package = Loc::Number(p.PackageGrams, 1) + " " + p.Unit();
    // The package amount is added only when it is known and tells more than the quantity text: "2
    // x 250 g" with 500 grams gets the amount in brackets, while a quantity text equal to the
    // formatted amount does not repeat it.
    if (p.PackageGrams > 0 && package != p.QuantityText) {
        std::cout << " (" << package << ')';
    }
    std::cout << '\n';
    const std::string unit = p.Unit();
    std::cout << "  per 100 " << unit << ": energy " << Amount(p.EnergyKj, "kJ") << " / "
              << Amount(p.EnergyKcal, "kcal") << ", sugars " << Amount(p.Sugars, "g") << ", fat "
              << Amount(p.Fat, "g") << ", saturated fat " << Amount(p.SaturatedFat, "g") << ", salt "
              << Amount(p.Salt, "g") << ", fibre " << Amount(p.Fiber, "g") << ", protein "
              << Amount(p.Protein, "g") << ", fruit/vegetables/nuts " << Amount(p.FruitVegPercent, "%")
              << '\n';

    // Total is shown only with a rating, so a product without one reads "?" and not a number that
    // looks like a result.
    std::cout << "score: " << (s.HasRating ? std::to_string(s.Total) : std::string("?")) << " / 100, "
              << Loc::T(s.VerdictKey()) << (s.IsEstimate() ? " (estimate)" : "") << '\n';
    std::cout << "  parts:     nutrition " << Loc::Number(s.NutritionPart, 1) << ", additives "
              << Loc::Number(s.AdditivesPart, 1) << ", organic " << Loc::Number(s.OrganicPart, 1) << '\n';
    // The 49 is written into the text and not taken from the score, so it has to follow any change
    // of the cap.
    std::cout << "  capped:    " << (s.CappedByAdditive ? "yes, at 49 by a high-risk additive" : "no")
              << '\n';
    // Grade and points are printed only for a valid result. The cast makes the stream write the
    // letter, as Grade is a UTF-16 unit and not a char.
    if (s.Nutri.Valid) {
        const NutriScore::Result& n = s.Nutri;
        std::cout << "  nutri-score: " << static_cast<char>(n.Grade) << ", " << n.Score << " points (energy "
                  << n.EnergyPts << ", sugars " << n.SugarPts << ", saturated fat " << n.SatFatPts
                  << ", salt " << n.SodiumPts << ", sweeteners " << n.SweetenerPts << ", fruit " << n.FruitPts
                  << ", fibre " << n.FiberPts << ", protein " << n.ProteinPts << ")\n";
    } else {
        std::cout << "  nutri-score: "
                  << (s.NotApplicable ? "not applicable" : "not computed (incomplete values)") << '\n';
    }
    if (!p.OffNutriscoreGrade.empty()) {
        std::cout << "  database grade: " << p.OffNutriscoreGrade << '\n';
    }

    // The two remarks are independent: an empty list that is not known to be complete prints both.
    std::cout << "additives:" << (s.AdditiveList.empty() ? " none listed" : "")
              << (p.AdditivesKnown ? "" : " (the list may be incomplete)") << '\n';
    for (const AdditiveInfo& a : s.AdditiveList) {
        std::cout << "  " << Additives::Pretty(a.Code) << "  " << Additives::LocalName(a) << ", "
                  << Additives::LocalRole(a) << ", " << Loc::T("risk." + Lower(RiskName(a.Risk))) << '\n';
    }
    std::cout << "levels: sugar " << LevelText(ProductScore::NutrientLevel(p, &s, 0)) << ", salt "
              << LevelText(ProductScore::NutrientLevel(p, &s, 1)) << ", fat "
              << LevelText(ProductScore::NutrientLevel(p, &s, 2)) << '\n';
    std::cout << "profile: " << Profile::VerdictName(check.Verdict);
    // Without a profile there is no verdict to explain, so only the name is printed.
    if (check.Verdict != Profile::Verdict::NotSet) {
        std::cout << ", " << Loc::T("profile.verdict_" + Lower(Profile::VerdictName(check.Verdict)));
    }
    std::cout << '\n';
    for (const Profile::Warning& w : check.Warnings) {
        // "!" marks a conflict, "?" any other warning.
        std::cout << "  " << (w.Conflict ? "! " : "? ") << w.Text << '\n';
    }
}

// The document text of a file, or of standard input for "-".
std::optional<std::string> ReadDocument(const std::string& file, std::string& error)
{
    if (file == "-") {
        std::string text;
        char buffer[1 << 16];
        // The last block usually comes up short, which makes read fail although bytes arrived, so
        // gcount decides as well. With 70000 bytes, the first read gives 65536, the second fails
        // with 4464 that are still appended, and the third gives 0 and ends the loop.
        while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
            // Checked before appending, so the text never grows past the limit; input of exactly
            // that size is accepted.
            if (text.size() + static_cast<std::size_t>(std::cin.gcount()) > engine::Files::MaxStoreRead) {
                error = "larger than " + std::to_string(engine::Files::MaxStoreRead) + " bytes";
                return std::nullopt;
            }
            text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
        }
        // The loop ends the same way at the end of input and on a read error; only bad() tells
        // them apart, so a broken read is not taken for a complete document.
        if (std::cin.bad()) {
            error = "standard input could not be read";
            return std::nullopt;
        }
        return text;
    }
    return engine::Files::ReadAll(file, &error, engine::Files::MaxStoreRead);
}

int Score(const std::vector<std::string>& files, bool json)
{
    // Once set to 2 it stays so, even if later documents succeed.
    int exitCode = 0;
    bool first = true;
    for (const std::string& file : files) {
        const std::string label = file == "-" ? std::string("standard input") : file;
        std::string error;
        const std::optional<std::string> text = ReadDocument(file, error);
        if (!text) {
            std::cerr << "kavero score: " << label << ": cannot read: " << error << '\n';
            exitCode = 2;
            continue;
        }
        // The reader's own warning (why the JSON is bad) becomes part of the one line said about the file.
        std::string warning;
        // The sink refers to the local `warning`, so it must be removed before that variable goes
        // out of scope. It keeps the last line of level Warning or higher and cuts everything up
        // to the first "] ": "[x] bad value" becomes "bad value".
        engine::Log::SetSink([&warning](engine::LogLevel level, std::string_view line) {
            if (level >= engine::LogLevel::Warning) {
                const auto prefix = line.find("] ");
                warning = prefix == std::string_view::npos ? line : line.substr(prefix + 2);
            }
        });
        const Product p = OpenFoodFacts::Parse(*text);
        // Reset before the result is examined, so that both the failing and the normal path leave
        // no sink behind.
        engine::Log::SetSink({});
        if (!p) {
            std::cerr << "kavero score: " << label << ": no product in this document ("
                      << (warning.empty() ? "status 0, no product fields, or not JSON" : warning) << ")\n";
            exitCode = 2;
            continue;
        }
        const ProductScore s = ProductScore::Compute(*p);
        const Profile::Result check = Profile::Check(p.get(), &s);
        if (json) {
            std::cout << JsonLine(ScoreDocumentJson(*p, s, check)) << '\n';
        } else {
            // A blank line separates products in plain output. `first` changes only after a
            // product was printed, so a failed first document does not cause a leading blank line.
            std::cout << (first ? "" : "\n");
            PrintPlain(*p, s, check);
        }
        first = false;
    }
    std::cout.flush();
    return exitCode;
}

} // namespace

void AddScoreCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* parser =
        app.add_subcommand("score", "Read product documents and print each product with its score");
    // Static because the parser stores into them after this function has returned, and the
    // callback reads them when the command runs.
    static std::vector<std::string> files;
    static bool json = false;
    parser->add_flag("--json", json, "One JSON object per document, one per line");
    parser
        ->add_option("FILE", files,
                     "Product documents (an API answer or a bare product object); - reads standard input")
        ->required();
    commands.push_back({parser, [] {
                            return Score(files, json);
                        }});
}

} // namespace kavero::cli
