// `kavero scan`, `read`, `label` and `nutrition`: the recognition components on image files.
#include "cli/commands.h"
#include "cli/frame_loop.h"
#include "cli/product_json.h"
#include "engine/ar/still_session.h"
#include "engine/core/json.h"
#include "engine/core/text.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/assessment/additives.h"
#include "kavero/products/gtin.h"
#include "kavero/recognition/barcode_decoder.h"
#include "kavero/recognition/barcode_ensemble.h"
#include "kavero/recognition/label_lens.h"
#include "kavero/recognition/nutrition_reader.h"
#include "kavero/recognition/package_recognition.h"

#include <iostream>
#include <optional>
#include <string>

namespace kavero::cli {
namespace {

using engine::Text::ShortestDouble;

// The exit code for an image that cannot be loaded, kept apart from 1, which stands for nothing
// found or a failed recogniser.
constexpr int Unreadable = 2;

// Reports the failure itself, so callers only have to pick the exit code.
std::optional<engine::ar::GrayFrame> LoadImage(const std::string& path)
{
    std::string error;
    auto frame = engine::ar::LoadGrayFrame(path, &error);
    if (!frame) {
        std::cerr << "kavero: cannot read the image " << path << ": " << error << '\n';
    }
    return frame;
}

// Both members can matter at once: `read` prints the text first and looks at the error afterwards.
struct Answer {
    std::string text;
    std::string error;
};

/// The answer `Capture` delivers for the image taken as an upright frame.
std::optional<Answer> ReadImage(const std::string& path, bool detailed)
{
    // An empty result means only that the image could not be loaded, which has already been
    // reported. Every later failure comes back as an Answer with its error set.
    auto frame = LoadImage(path);
    if (!frame) {
        return std::nullopt;
    }
    engine::ar::StillSession kit({std::move(*frame)});
    kit.SetOrientation(engine::ScreenOrientation::LandscapeLeft);
    kit.SetGrayscaleFormat(true);
    kit.Start();
    // The local session becomes the current one before the reader component is created, and is
    // taken down again at the end; the global pointer must not outlive `kit`.
    engine::ar::Session::SetCurrent(&kit);
    std::optional<Answer> answer;
    {
        engine::Node& node = engine::Scene::Main().CreateNode("PackageRecognition");
        auto& reader = node.AddComponent<PackageRecognition>();
        reader.Capture(
            [&](const std::string& text, const std::string& error) {
                answer = Answer{text, error};
            },
            detailed);
        // Waits five seconds beyond the reader's own limit, so that the reader can deliver its own
        // error first. If no answer arrives even then, the "timeout" fallback below is returned.
        RunFramesUntil([&] { return answer.has_value(); }, PackageRecognition::TimeoutSeconds + 5);
        // The callback refers to the local `answer`, and the session is a local too, so the node
        // is destroyed and pending destroys are flushed while both still exist.
        engine::Object::Destroy(&node);
        engine::Scene::Main().FlushDestroys();
    }
    engine::ar::Session::SetCurrent(nullptr);
    return answer.value_or(Answer{"", "timeout"});
}

// Handles each image on its own: one that cannot be loaded is noted and skipped, and the rest are
// still read and printed.
int Scan(const std::vector<std::string>& images, bool json)
{
    bool anyCode = false;
    bool unreadable = false;
    for (const std::string& path : images) {
        const auto frame = LoadImage(path);
        if (!frame) {
            unreadable = true;
            continue;
        }
        // A still photo may take longer than a camera frame: both decoders over several versions of it.
        const std::vector<BarcodeCode> codes = ReadStillBarcodes(frame->View());
        anyCode = anyCode || !codes.empty();
        if (json) {
            // The array is created up front, so an image without a code still gives a line with
            // "codes":[].
            engine::OrderedJson line = {{"file", path}, {"codes", engine::OrderedJson::array()}};
            for (const auto& code : codes) {
                line["codes"].push_back({{"code", code.Text}, {"symbology", SymbologyName(code.Kind)}});
            }
            std::cout << JsonLine(line) << '\n';
        } else {
            std::cout << path << ':';
            for (const auto& code : codes) {
                std::cout << ' ' << code.Text << ' ' << SymbologyName(code.Kind);
            }
            std::cout << (codes.empty() ? " no code" : "") << '\n';
        }
    }
    // An unreadable image outweighs everything else: with one unreadable image and one that holds
    // a code, the code is printed but the exit code is 2. Otherwise a single code in any image is
    // enough for 0, and none at all gives 1.
    if (unreadable) {
        return Unreadable;
    }
    return anyCode ? 0 : 1;
}

/// The recogniser's error, when it is one the readers cannot take as an empty text.
bool Failed(const Answer& answer)
{
    // "empty" means the recogniser ran and found no text. Label and Nutrition treat that as a
    // normal result with nothing in it, while `read` reports it and exits with 1.
    if (answer.error.empty() || answer.error == "empty") {
        return false;
    }
    std::cerr << "kavero: the text recogniser failed: " << answer.error << '\n';
    return true;
}

// Finding no E-number is a valid answer and exits with 0; only an unreadable image or a failed
// recogniser gives another code.
int Label(const std::string& path, bool json)
{
    // Asks for the detailed answer because ParseBoxes below works on lines and words with their
    // boxes, not on bare text.
    const auto answer = ReadImage(path, true);
    if (!answer) {
        return Unreadable;
    }
    if (Failed(*answer)) {
        return 1;
    }
    const auto hits = LabelLens::Find(PackageRecognition::ParseBoxes(answer->text));
    engine::OrderedJson out = {{"hits", engine::OrderedJson::array()}};
    for (const auto& hit : hits) {
        const std::string name = Additives::LocalName(hit.Info);
        // The same risk names as `kavero score --json`.
        const std::string risk(RiskName(hit.Info.Risk));
        if (json) {
            // Lists of name and value pairs become an object, while the four bare numbers of "box"
            // become an array in the order x, y, width, height.
            out["hits"].push_back({{"code", hit.Code},
                                   {"name", name},
                                   {"role", hit.Info.Role},
                                   {"risk", risk},
                                   {"box",
                                    {ShortestDouble(hit.Box.X), ShortestDouble(hit.Box.Y),
                                     ShortestDouble(hit.Box.Width), ShortestDouble(hit.Box.Height)}}});
        } else {
            // Plain hits are printed as they come, with tabs between the fields and spaces inside
            // the box; the JSON hits are gathered and printed as one object after the loop.
            std::cout << hit.Code << '\t' << name << '\t' << hit.Info.Role << '\t' << risk << '\t'
                      << ShortestDouble(hit.Box.X) << ' ' << ShortestDouble(hit.Box.Y) << ' '
                      << ShortestDouble(hit.Box.Width) << ' ' << ShortestDouble(hit.Box.Height) << '\n';
        }
    }
    if (json) {
        std::cout << JsonLine(out) << '\n';
    } else if (hits.empty()) {
        std::cout << "no E-numbers\n";
    }
    return 0;
}

int Nutrition(const std::string& path, bool json)
{
    const auto answer = ReadImage(path, true);
    if (!answer) {
        return Unreadable;
    }
    if (Failed(*answer)) {
        return 1;
    }
    const auto r = NutritionReader::Read(PackageRecognition::ParseBoxes(answer->text));
    // One table feeds both output forms, so names and order stay the same in each. A value added
    // here appears in both.
    const std::pair<const char*, float> values[] = {
        {"energyKj", r.EnergyKj}, {"energyKcal", r.EnergyKcal},
        {"fat", r.Fat},           {"saturatedFat", r.SaturatedFat},
        {"carbs", r.Carbs},       {"sugars", r.Sugars},
        {"fiber", r.Fiber},       {"protein", r.Protein},
        {"salt", r.Salt},
    };
    if (json) {
        engine::OrderedJson out = engine::OrderedJson::object();
        for (const auto& [key, value] : values) {
            out[key] = ShortestDouble(value);
        }
        out["perMl"] = r.PerMl;
        out["found"] = r.Found();
        std::cout << JsonLine(out) << '\n';
    } else {
        for (const auto& [key, value] : values) {
            std::cout << key << ' ' << ShortestDouble(value) << '\n';
        }
        // perMl is spelled out because a stream would print a bool as 1 or 0, unlike the JSON
        // form.
        std::cout << "perMl " << (r.PerMl ? "true" : "false") << "\nfound " << r.Found() << '\n';
    }
    return 0;
}

} // namespace

void AddRecognitionCommands(CLI::App& app, std::vector<Command>& commands)
{
    // Static because the parser fills them after this function has returned and the callbacks read
    // them later. `json` serves scan, label and nutrition, and `image` serves read, label and
    // nutrition, so they hold the words of one subcommand at a time.
    static std::vector<std::string> images;
    static std::string image;
    static bool json = false;
    static bool detailed = false;

    auto* scan = app.add_subcommand("scan", "Read retail barcodes (EAN-13, EAN-8, UPC-A, UPC-E) in images");
    scan->add_flag("--json", json, "One JSON object per image");
    scan->add_option("IMAGE", images, "PNG or JPEG files")->required();
    commands.push_back({scan, [] {
                            return Scan(images, json);
                        }});

    auto* read = app.add_subcommand("read", "Print the text recogniser's answer for an image");
    read->add_flag("--detailed", detailed, "Lines and words with their boxes");
    read->add_option("IMAGE", image, "PNG or JPEG file")->required();
    commands.push_back({read, [] {
                            const auto answer = ReadImage(image, detailed);
                            if (!answer) {
                                return Unreadable;
                            }
                            // Text goes to standard output before the error is checked, so
                            // anything recognised is shown even when an error follows. An empty
                            // text prints no blank line.
                            std::cout << answer->text << (answer->text.empty() ? "" : "\n");
                            // Tested before the general error check, since "empty" is also a
                            // non-empty error string and would otherwise be reported as a failed
                            // recogniser.
                            if (answer->error == "empty") {
                                std::cerr << "kavero read: " << image << ": no text found\n";
                                return 1;
                            }
                            if (!answer->error.empty()) {
                                std::cerr << "kavero read: the text recogniser failed: " << answer->error << '\n';
                                return 1;
                            }
                            return 0;
                        }});

    auto* label = app.add_subcommand("label", "Find E-numbers in the text of an ingredient label");
    label->add_flag("--json", json, "The hits as JSON");
    label->add_option("IMAGE", image, "PNG or JPEG file")->required();
    commands.push_back({label, [] {
                            return Label(image, json);
                        }});

    auto* nutrition = app.add_subcommand("nutrition", "Read the values of a photographed nutrition table");
    nutrition->add_flag("--json", json, "The values as JSON (-1 for not read)");
    nutrition->add_option("IMAGE", image, "PNG or JPEG file")->required();
    commands.push_back({nutrition, [] {
                            return Nutrition(image, json);
                        }});
}

} // namespace kavero::cli
