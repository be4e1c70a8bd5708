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

    void Check(const std::vector<Case>& cases)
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
        {{"profile", "avoid", "gluten"}, 2, "usage"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    });
}

TEST_F(BadInputTest, PicturesThatCannotBeReadSaySo)
{
    const std::string png = engine::Files::ReadAll(testing::Fixture("recognition/barcode_ean13.png")).value();
    const std::string bomb = File("bomb.png", ClaimedPng(20000, 20000));
    Check({
        {{"read", bomb}, 2, "20000 x 20000 pixels"},
        {{"scan", bomb}, 2, "20000 x 20000 pixels"},
        {{"nutrition", bomb}, 2, "20000 x 20000 pixels"},
        {{"label", bomb}, 2, "20000 x 20000 pixels"},
        {{"scan", File("cut.png", png.substr(0, png.size() / 2))}, 2, "cut.png"},
        {{"scan", File("empty.png", "")}, 2, "empty file"},
        {{"scan", File("text.jpg", "not a picture")}, 2, "text.jpg"},
        {{"scan", _dir.Path().string()}, 2, "Is a directory"},
        {{"scan", (_dir / "missing.png").string()}, 2, "No such file"},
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
        {{"score", File("page.json", "<html><body>502</body></html>")}, 2, "no product"},
    });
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
