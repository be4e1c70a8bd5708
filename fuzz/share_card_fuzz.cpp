// The share card is made of outside text (a product's name, brand and quantity as the database or a
// hand entry gives them), the product's numbers and its downloaded picture: any of these must lay the
// card out, give a share text, name the shared copy inside its folder and go into the PNG's
// description, never crash.
#include "engine/canvas/canvas.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/platform/share.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/product_score.h"
#include "kavero/ui/share_card.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The smallest PNG the share copy is made from: the signature and a 1 x 1 header.
const std::string Png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);

float Amount(FuzzedDataProvider& in)
{
    // What the document reader gives: -1 for unknown, else a finite amount.
    return in.ConsumeBool() ? -1.0f : in.ConsumeFloatingPointInRange<float>(0, 100000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One language for the run: the card's own labels are the interface tests' business, and loading a
    // string table for each input would take most of the time.
    static const bool ready = [] {
        engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
        engine::Resources::SetRoot(KAVERO_SOURCE_RESOURCES);
        kavero::Loc::Select("lv");
        return true;
    }();
    (void)ready;
    FuzzedDataProvider in(data, size);

    kavero::ProductData p;
    p.Barcode = in.ConsumeRandomLengthString(300);
    p.Name = in.ConsumeRandomLengthString(600);
    p.Brand = in.ConsumeRandomLengthString(200);
    p.QuantityText = in.ConsumeRandomLengthString(100);
    p.Sugars = Amount(in);
    p.Salt = Amount(in);
    p.Fat = Amount(in);
    p.SaturatedFat = Amount(in);
    p.EnergyKcal = Amount(in);
    p.Fiber = Amount(in);
    p.Protein = Amount(in);
    p.EnergyKj = Amount(in);
    p.PackageGrams = in.ConsumeFloatingPointInRange<float>(0, 100000);
    p.IsVolume = in.ConsumeBool();
    p.IsBeverage = in.ConsumeBool();
    const kavero::ProductScore score = kavero::ProductScore::Compute(p);

    engine::WebImage photo;
    photo.Width = in.ConsumeIntegralInRange(0, 48);
    photo.Height = in.ConsumeIntegralInRange(0, 48);
    photo.Rgba = in.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(photo.Width) * photo.Height * 4);

    engine::canvas::Canvas canvas(engine::canvas::Canvas::Mode::Target);
    canvas.SetSize({kavero::ShareCard::W, kavero::ShareCard::H}, 1);
    kavero::ShareCard::Build(canvas.Root(), p, score, photo.Width > 0 ? &photo : nullptr);
    canvas.Update(0);
    canvas.UpdateLayout();

    const std::string text = kavero::ShareCard::Text(p, score);
    const std::string name = engine::Platform::Share::SafeName(p.Barcode);
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        name == "." || name == "..") {
        __builtin_trap();
    }
    const auto described = engine::Platform::Share::WithText(Png, "Description", text);
    if (!described || described->size() != Png.size() + 12 + 16 + text.size()) {
        __builtin_trap();
    }
    return 0;
}
