/*
 * Checks how a picture is shared: a description is written into the PNG, the copy is saved under a
 * cleaned name in the pictures folder, and a viewer is started on it. The chunk layout is checked
 * byte by byte on a tiny picture. The tests that save copies point the home folder, the
 * configuration folder and the viewer command at temporary places through environment variables.
 * Those belong to the whole process, so each such test sets them first and undoes them at its end.
 */
#include "engine/core/files.h"
#include "engine/platform/share.h"
#include "support/test_env.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <gtest/gtest.h>
#include <zlib.h>

namespace engine::Platform {
namespace {

// A valid 1 × 1 grey PNG.
std::string TinyPng()
{
    const unsigned char bytes[] = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n', 0,    0,    0,    13,   'I',
                                   'H',  'D',  'R',  0,    0,    0,    1,    0,    0,    0,    1,    8,    0,
                                   0,    0,    0,    0x3a, 0x7e, 0x9b, 0x55, 0,    0,    0,    10,   'I',  'D',
                                   'A',  'T',  0x78, 0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77,
                                   0xcd, 0x72, 0xb6, 0,    0,    0,    0,    'I',  'E',  'N',  'D',  0xae, 0x42,
                                   0x60, 0x82};
    // The length is given because the bytes contain zeros, at the first of which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(Share, TextChunkGoesAfterTheHeaderWithItsChecksum)
{
    const std::string png = TinyPng();
    const auto described = Share::WithText(png, "Description", "Nutella: 37/100 · Vāji");
    ASSERT_TRUE(described);
    // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum 4),
    // so the new chunk starts at 33 and its type at 37.
    EXPECT_EQ(described->substr(0, 33), png.substr(0, 33));
    EXPECT_EQ(described->substr(37, 4), "iTXt");
    // A chunk adds 12 bytes around its data. Taking 8 off the growth, for the length and the
    // checksum, leaves the type and the data.
    const std::string body = described->substr(37, described->size() - png.size() - 8);
    // 4 bytes of type, 11 of keyword and 5 zeros make 20: the keyword's end, two compression
    // bytes, and the ends of an empty language tag and an empty translated keyword.
    EXPECT_EQ(body, std::string("iTXtDescription\0\0\0\0\0", 20) + "Nutella: 37/100 · Vāji");
    // The length is big-endian in four bytes; the low two are enough for a text this short. It
    // counts the data alone, hence the 4 bytes of type taken off below.
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>((*described)[35]) << 8 |
                                                 static_cast<unsigned char>((*described)[36]));
    EXPECT_EQ(length, body.size() - 4);
    // A PNG checksum covers the type and the data but not the length.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    const std::string stored = described->substr(37 + body.size(), 4);
    EXPECT_EQ(static_cast<unsigned char>(stored[0]), (crc >> 24) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(stored[3]), crc & 0xFF);
    EXPECT_EQ(described->substr(described->size() - (png.size() - 33)), png.substr(33));

    EXPECT_FALSE(Share::WithText("not a png at all, not at all", "Description", "x"));
    // 20 bytes end inside the header chunk, so there is no place to insert after.
    EXPECT_FALSE(Share::WithText(png.substr(0, 20), "Description", "x"));
}

TEST(Share, FileNamesAreNeverPaths)
{
    EXPECT_EQ(Share::SafeName("3017620422003"), "3017620422003");
    // Each dot and slash becomes an underscore, six for "../../", so no part of the name can climb
    // out of the folder.
    EXPECT_EQ(Share::SafeName("../../etc/passwd"), "______etc_passwd");
    EXPECT_EQ(Share::SafeName("manual-20261223"), "manual-20261223");
    EXPECT_EQ(Share::SafeName(""), "kavero");
    EXPECT_EQ(Share::SafeName("/"), "kavero");
    EXPECT_EQ(Share::SafeName(std::string("a\0b", 3)), "a_b");
    // A name fits a file name, with room for ".png" and an atomic write's suffix.
    EXPECT_EQ(Share::SafeName(std::string(300, '7')), std::string(200, '7'));
}

TEST(Share, TheCopyLandsInThePicturesFolderWithItsText)
{
    kavero::testing::TempDir home;
    const char* oldHome = std::getenv("HOME");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // The command "true" exits at once, so the test opens no window.
    setenv("KAVERO_IMAGE_VIEWER", "true", 1);

    ASSERT_TRUE(Files::WriteAtomic(home / "card.png", TinyPng()));
    const auto copy = Share::Image(home / "card.png", "Nutella: 37/100", "Share the score", "3017620422003");
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, home / "Pictures" / "Kavero" / "3017620422003.png");
    const auto bytes = Files::ReadAll(*copy);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find(std::string("Description\0\0\0\0\0Nutella: 37/100", 31)), std::string::npos);
    EXPECT_NE(bytes->find("Share the score"), std::string::npos);

    // A configured pictures folder is used.
    std::filesystem::create_directories(home / "config");
    // The file holds a literal $HOME, which Folder has to replace with the home folder.
    ASSERT_TRUE(Files::WriteAtomic(home / "config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
    EXPECT_EQ(Share::Folder(), home / "Bilder" / "Kavero");

    EXPECT_FALSE(Share::Image(home / "missing.png", "x", "y", "z"));

    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("KAVERO_IMAGE_VIEWER");
}

TEST(Share, TheViewerGetsTheCopyAsOneArgumentAndNamesStayInTheFolder)
{
    kavero::testing::TempDir dir;
    // Were the copy's path given to a shell, the home folder's name would run "touch" and split the
    // viewer's argument.
    const auto home = dir / ("my home; touch " + (dir / "x").string() + " & y | z");
    // The name contains the slashes of the temporary path, so this is a chain of nested folders
    // and not a single one.
    std::filesystem::create_directories(home);
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    const auto record = dir / "args.txt";
    const auto viewer = dir / "viewer.sh";
    // The script records its argument count and then each argument, every one followed by a bar.
    // It writes to a side file and renames it, so the loop below never reads a half-written
    // record.
    ASSERT_TRUE(Files::WriteAtomic(viewer, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() +
                                               ".part' && mv '" + record.string() + ".part' '" + record.string() +
                                               "'\n"));
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    setenv("KAVERO_IMAGE_VIEWER", viewer.c_str(), 1);
    ASSERT_TRUE(Files::WriteAtomic(dir / "card.png", TinyPng()));

    for (const std::string& name :
         {std::string("../../escape"), std::string("/etc/passwd"), std::string("a\0b", 3), std::string(300, '7')}) {
        SCOPED_TRACE(name.substr(0, 20));
        // Otherwise the record of the previous name could be taken for this one's.
        std::filesystem::remove(record);
        const auto copy = Share::Image(dir / "card.png", "text", "", name);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->parent_path(), home / "Pictures" / "Kavero");
        std::optional<std::string> args;
        // The viewer may still be running when Image returns, so the record is polled for about 3
        // s. The assignment in the condition ends the loop as soon as the file can be read.
        for (int i = 0; i < 300 && !(args = Files::ReadAll(record)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A count of 1 shows that the spaces and shell characters in the path did not split it.
        EXPECT_EQ(args, "1|" + copy->string() + "|");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("KAVERO_IMAGE_VIEWER");
}

} // namespace
} // namespace engine::Platform
