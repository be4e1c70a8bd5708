// The main of every test program: the tests find resources, fixtures and the command through the
// environment, and never touch the user's own data folders.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("KAVERO_RESOURCES", KAVERO_TEST_RESOURCES, 0);
    setenv("KAVERO_FIXTURES", KAVERO_TEST_FIXTURES, 0);
    setenv("KAVERO_BIN", KAVERO_TEST_BIN, 0);
    const auto scratch = std::filesystem::temp_directory_path() / "kavero-test-home";
    setenv("KAVERO_DATA_DIR", (scratch / "data").c_str(), 0);
    setenv("KAVERO_CACHE_DIR", (scratch / "cache").c_str(), 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
