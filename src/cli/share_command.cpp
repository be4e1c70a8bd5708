// `kavero share`: the score card of a product.
#include "cli/commands.h"
#include "cli/frame_loop.h"
#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "engine/core/routine.h"
#include "engine/platform/share.h"
#include "engine/render/window.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/ui/share_card.h"

#include <iostream>
#include <optional>
#include <string>

namespace kavero::cli {
namespace {

// The package photo among the resources, else the product's picture from the database.
std::optional<engine::WebImage> Photo(const ProductData& p)
{
    for (const char* extension : {".png", ".jpg"}) {
        if (const auto bytes = engine::Resources::LoadBytes("Targets/" + p.Barcode + extension)) {
            if (auto image = engine::DecodeImage(*bytes)) {
                return image;
            }
        }
    }
    if (p.ImageUrl.empty()) {
        return std::nullopt;
    }
    bool done = false;
    std::optional<engine::WebImage> photo;
    const auto download = OpenFoodFacts::LoadImage(p.ImageUrl, [&](std::optional<engine::WebImage> image) {
        photo = std::move(image);
        done = true;
    });
    if (!RunFramesUntil([&] { return done; }, OpenFoodFacts::RequestTimeout + 1)) {
        engine::Scheduler::Main().Stop(download);
    }
    return photo;
}

int ShareProduct(const std::string& code, const std::string& out)
{
    if (!LookableCode(code, "share")) {
        return UsageErrorExit;
    }
    int failure = 0;
    const auto product = LookUpForCommand(code, "share", failure);
    if (!product) {
        return failure;
    }
    const ProductScore score = ProductScore::Compute(**product);
    const auto photo = Photo(**product);

    engine::WindowOptions options;
    options.width = 64;
    options.height = 64;
    options.headless = true;
    const auto window = engine::Window::Open(options);
    if (!window) {
        std::cerr << "kavero share: no OpenGL 3.3 context\n";
        return 1;
    }
    if (out.empty()) {
        std::optional<std::string> copy;
        const auto written = ShareCard::Share(product->get(), &score, photo ? &*photo : nullptr, &copy);
        if (!written) {
            std::cerr << "kavero share: the card could not be made\n";
            return 1;
        }
        std::cout << *written << '\n' << ShareCard::Text(**product, score) << '\n';
        if (!copy) {
            std::cerr << "kavero share: the card is in " << *written << ", but could not be put in "
                      << engine::Platform::Share::Folder().string() << '\n';
            return 1;
        }
        return 0;
    }
    const auto png = ShareCard::Render(**product, score, photo ? &*photo : nullptr);
    std::string error;
    if (!png || !engine::Files::WriteAtomic(out, *png, &error)) {
        std::cerr << "kavero share: " << (png ? error : "the card could not be rendered") << '\n';
        return 1;
    }
    std::cout << out << '\n' << ShareCard::Text(**product, score) << '\n';
    return 0;
}

} // namespace

void AddShareCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* share = app.add_subcommand(
        "share", "Make the 1080 x 1350 score card of a product and share it (or write it with --out)");
    static std::string code;
    static std::string out;
    share->add_option("CODE", code,
                      "The barcode, or the code `history` lists for a product entered without one (manual-...)")
        ->required();
    share->add_option("--out", out, "Write the card to this PNG file instead of sharing it");
    commands.push_back({share, [] { return ShareProduct(code, out); }});
}

} // namespace kavero::cli
