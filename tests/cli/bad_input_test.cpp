// Wrong arguments and hostile files at every door of the command: a one-line reason and the documented
// exit code, never a crash, a hang or a run-away allocation.
#include "engine/core/files.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavero {
namespace {

using testing::RunKavero;
using testing::TempDir;

std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string BigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string Chunk(std::string_view type, std::string_view data)
{
    const std::string body = std::string(type) + std::string(data);
    return BigEndian(static_cast<std::uint32_t>(data.size())) + body + BigEndian(Crc32(body));
}

// A PNG whose header claims a grayscale picture of width x height: decoding it would take width x height
// bytes, although the file holds almost nothing.
std::string ClaimedPng(std::uint32_t width, std::uint32_t height)
{
    const std::string header = BigEndian(width) + BigEndian(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", std::string(16, '\0')) +
           Chunk("IEND", "");
}

struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says; // a part of the error line
};

class BadInputTest : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& content)
    {
        const auto path = _dir / name;
        EXPECT_TRUE(engine::Files::WriteAtomic(path, content));
        return path.string();
    }

    // oneLine: the reason is the whole of standard error, on one line.
    void Check(const std::vector<Case>& cases, bool oneLine = false)
    {
        for (const Case& c : cases) {
            std::string shown;
            for (const auto& arg : c.args) {
                shown += arg + " ";
            }
            SCOPED_TRACE(shown);
            std::vector<std::string> args = {"--data-dir", _app.DataDir().string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto result = RunKavero(args);
            EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
            EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
            if (oneLine && c.exitCode != 0) {
                EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
            }
        }
    }

    testing::FreshApp _app;
    TempDir _dir;
};

TEST_F(BadInputTest, WrongArgumentsAreUsageErrors)
{
    Check({
        {{"frobnicate"}, 2, "frobnicate"},
        {{"--nonsense"}, 2, "--nonsense"},
        {{"scan"}, 2, "IMAGE is required"},
        {{"score"}, 2, "FILE is required"},
        {{"product"}, 2, "CODE is required"},
        {{"--lang", "xx", "text", "hi"}, 2, "xx"},
        {{"--frames", "-3", "--headless"}, 2, "--frames"},
        {{"--size", "0x0", "--headless"}, 2, "--size"},
        {{"--size", "20000x960", "--headless"}, 2, "--size: expected WIDTHxHEIGHT in pixels, each 1 to 16384"},
        // Without a display and without --headless: still the wrong size, not the note about the display.
        {{"--size", "0x10"}, 2, "--size"},
        {{"--demo", "fireworks"}, 2, "--demo: unknown demo"},
        {{"profile", "avoid", "gluten"}, 2, "usage"},
        // Said of the command it is about, with where its usage is.
        {{"code"}, 2, "kavero code: CODE is required (kavero code --help)"},
        {{"text", "--lang", "xx", "hi"}, 2, "kavero: --lang: xx not in {lv,en,ru} (kavero --help)"},
        {{"text"}, 2, "KEY is required"},
        {{"read"}, 2, "IMAGE is required"},
        {{"label"}, 2, "IMAGE is required"},
        {{"nutrition"}, 2, "IMAGE is required"},
        {{"search"}, 2, "TEXT is required"},
        {{"say"}, 2, "CODE is required"},
        {{"share"}, 2, "CODE is required"},
        {{"product", "3017620422003", "5000112637922"}, 2, "5000112637922"},
        {{"history", "clear", "everything"}, 2, "everything"},
        {{"score", "--jsn", "a.json"}, 2, "--jsn"},
        {{"--lang"}, 2, "--lang"},
        {{"--theme", "purple", "text", "x"}, 2, "purple"},
        {{"--frames", "many", "--headless"}, 2, "--frames"},
        // No frames at all would be a run that never ends.
        {{"--frames", "0", "--headless"}, 2, "--frames: expected a whole number of frames"},
        {{"--frames", "2.5", "--headless"}, 2, "--frames"},
        {{"--grams", "lots", "--demo", "table", "--headless", "--frames", "1"}, 2, "--grams"},
        // Values the parser reads as numbers but that are none, or out of range; a run that took them
        // would end after its one frame with 0.
        {{"--nutrient", "sugars", "--demo", "table", "--headless", "--frames", "1"}, 2, "--nutrient"},
        {{"--camera-fov", "nan", "--headless", "--frames", "1"}, 2, "--camera-fov"},
        {{"--camera-fov", "10", "--headless", "--frames", "1"}, 2, "--camera-fov"},
        {{"--camera", "sim:nowhere", "--headless", "--frames", "1"}, 2, "unknown scenario"},
        {{"--camera", (_dir / "missing.mp4").string(), "--headless", "--frames", "1"}, 2, "missing.mp4"},
        // An address that is none is no network to fall back from: it is a wrong option.
        {{"--api", "world.openfoodfacts.org", "product", "3017620422003"}, 2, "--api: expected an address"},
        {{"--api", "https://", "product", "3017620422003"}, 2, "--api: expected an address"},
        {{"--search-api", "https://a b", "search", "x"}, 2, "--search-api: expected an address"},
        {{"--resources", (_dir / "missing").string(), "text", "status.loading"}, 2, "--resources: no such folder"},
        {{"--script", (_dir / "missing.txt").string(), "--headless"}, 2, "missing.txt"},
        {{"--script", _dir.Path().string(), "--headless"}, 2, "Is a directory"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    },
          true);
}

// What a message quotes of a garbage file or argument is cut short and carries no control characters,
// which could clear the terminal or retitle it.
TEST_F(BadInputTest, QuotedInputIsCutShortAndWithoutControlCharacters)
{
    const std::string longWord(100000, 'x');
    const std::string sixty(60, 'x');
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--headless", "--script", File("long.txt", std::string(1 << 20, 'x') + "\n")},
         "unknown command \"" + sixty + "…\""},
        // ESC, the C1 control CSI and a byte that is no UTF-8
        {{"--headless", "--script", File("escape.txt", "\x1b[2J\xc2\x9b\xff\n")},
         "unknown command \"?[2J???\""},
        {{"product", longWord}, "kavero product: " + sixty + "…: not a barcode"},
        {{"profile", "avoid", "a\x1b]0;title\x07" "b", "on"}, "unknown allergen \"a?]0;title?b\""},
        {{"profile", "diet", "Vegan", "\x1b[31m"}, "say on or off, not \"?[31m\""},
        {{"--camera", "sim:\x1b[5m", "--headless", "--frames", "1"}, "unknown scenario \"?[5m\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--data-dir", _app.DataDir().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunKavero(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err.substr(0, 300);
        EXPECT_LT(result.err.size(), 1000u);
        for (const char ch : result.err) {
            ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << int(ch);
        }
    }
}

// A JPEG whose frame header claims width x height: the header of a small picture with its size changed.
std::string ClaimedJpeg(std::uint16_t width, std::uint16_t height)
{
    std::string jpeg = engine::Files::ReadAll(testing::Fixture("images/progressive_red.jpg")).value();
    const std::size_t frame = jpeg.find("\xff\xc2");
    EXPECT_NE(frame, std::string::npos);
    const char size[] = {static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                         static_cast<char>(width >> 8), static_cast<char>(width & 0xFF)};
    jpeg.replace(frame + 5, 4, size, 4);
    return jpeg;
}

TEST_F(BadInputTest, PicturesThatCannotBeReadSaySo)
{
    const std::string png = engine::Files::ReadAll(testing::Fixture("recognition/barcode_ean13.png")).value();
    const std::string jpeg = engine::Files::ReadAll(testing::Fixture("recognition/barcode_ean8_turned.jpg")).value();
    const std::string bomb = File("bomb.png", ClaimedPng(20000, 20000));
    const std::string jpegBomb = File("bomb.jpg", ClaimedJpeg(20000, 20000));
    const std::string cutPng = File("cut.png", png.substr(0, png.size() / 2));
    const std::string cutJpeg = File("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    const std::string empty = File("empty.png", "");
    std::vector<Case> cases;
    // Every command that reads a picture file, at each kind of file it cannot read.
    for (const char* command : {"scan", "read", "label", "nutrition"}) {
        for (const Case& c : std::initializer_list<Case>{
                 {{bomb}, 2, "20000 x 20000 pixels"},
                 {{jpegBomb}, 2, "20000 x 20000 pixels"},
                 {{cutPng}, 2, "cut.png"},
                 {{cutJpeg}, 2, "cut.jpg: Premature end of JPEG file"},
                 {{empty}, 2, "empty file"},
                 {{_dir.Path().string()}, 2, "Is a directory"},
                 {{(_dir / "missing.png").string()}, 2, "No such file"},
             }) {
            cases.push_back({{command, c.args[0]}, c.exitCode, c.says});
        }
    }
    cases.push_back({{"scan", File("text.jpg", "not a picture")}, 2, "text.jpg"});
    Check(cases);
}

TEST_F(BadInputTest, OutputFilesThatCannotBeWrittenFail)
{
    Check({
        {{"say", "3017620422003", "--wav", _dir.Path().string()}, 1, "Is a directory"},
    });
}

TEST_F(BadInputTest, DocumentsThatCannotBeReadSaySo)
{
    Check({
        {{"score", "/dev/zero"}, 2, "larger than"},
        {{"score", _dir.Path().string()}, 2, "Is a directory"},
        {{"score", File("empty.json", "")}, 2, "no product"},
        {{"score", File("deep.json", std::string(100000, '['))}, 2, "no product"},
        {{"score", File("huge.json", "{\"product_name\":\"" + std::string(9 << 20, 'a') + "\"}")}, 2, "larger than"},
        {{"score", File("page.json", "<html><body>502</body></html>")}, 2, "no product in this document (bad JSON:"},
    },
          true);
}

TEST_F(BadInputTest, NamesThatAreNotUtf8OrNotAsciiAreKept)
{
    const std::string png = engine::Files::ReadAll(testing::Fixture("recognition/barcode_ean13.png")).value();
    for (const std::string name : {"caf\xe9.png", "ar atstarpēm и буквами.png"}) {
        SCOPED_TRACE(name);
        const std::string path = File(name, png);
        const auto json = RunKavero({"scan", "--json", path});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        const auto lines = testing::JsonLines(json.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["codes"][0]["code"], "5901234123457");
        const auto plain = RunKavero({"scan", path});
        EXPECT_EQ(plain.out, path + ": 5901234123457 EAN-13\n");
    }
    // A data folder with spaces and letters beyond ASCII keeps what is stored in it.
    const std::string data = (_dir / "dati ar atstarpēm и буквами").string();
    const auto saved = RunKavero({"--data-dir", data, "profile", "avoid", "gluten", "on"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    const auto shown = RunKavero({"--data-dir", data, "profile"});
    EXPECT_NE(shown.out.find("avoid: gluten"), std::string::npos) << shown.out;

    // A document that is not UTF-8 is not JSON.
    const std::string product = File("doc.json", "{\"product_name\":\"Caf\xe9\",\"nutriments\":{}}");
    const auto score = RunKavero({"score", "--json", product});
    EXPECT_EQ(score.exitCode, 2);
    EXPECT_NE(score.err.find("ill-formed UTF-8"), std::string::npos) << score.err;
}

TEST_F(BadInputTest, AProfileChangeThatCannotBeSavedFails)
{
    // The data folder's place is taken by a file: nothing can be written under it.
    const std::string blocked = File("blocked", "a file") + "/data";
    const auto result = RunKavero({"--data-dir", blocked, "profile", "avoid", "gluten", "on"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("preferences not saved"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("kavero profile: the change was not saved"), std::string::npos) << result.err;
}

} // namespace
} // namespace kavero
