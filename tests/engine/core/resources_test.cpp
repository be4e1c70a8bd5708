#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace engine {
namespace {

std::string Gzip(const std::string& text)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(ResourcesTest, NamesFindTheirFiles)
{
    kavero::testing::TempDir root;
    ASSERT_TRUE(Files::WriteAtomic(root / "Strings.json", "{\"rows\":[]}"));
    ASSERT_TRUE(Files::WriteAtomic(root / "Demo/3017620422003.json", "demo"));
    ASSERT_TRUE(Files::WriteAtomic(root / "Offline/42.json.gz", Gzip("shard 42")));
    ASSERT_TRUE(Files::WriteAtomic(root / "Offline/info", "plain"));
    Resources::SetRoot(root.Path());

    EXPECT_EQ(Resources::LoadText("Strings"), "{\"rows\":[]}");
    EXPECT_EQ(Resources::LoadText("Demo/3017620422003"), "demo");
    EXPECT_EQ(Resources::LoadText("Offline/42"), "shard 42");
    EXPECT_EQ(Resources::LoadText("Offline/info"), "plain");
    EXPECT_FALSE(Resources::LoadText("Offline/43"));
    // Names cannot leave the root.
    EXPECT_FALSE(Resources::LoadText("../Strings"));
    EXPECT_FALSE(Resources::LoadText("/etc/passwd"));
    Resources::SetRoot({});
}

TEST(ResourcesTest, JsonResourcesTellAMissingOneFromABrokenOne)
{
    kavero::testing::TempDir root;
    ASSERT_TRUE(Files::WriteAtomic(root / "Good.json", R"({"b":1,"a":[2]})"));
    ASSERT_TRUE(Files::WriteAtomic(root / "Packed.json.gz", Gzip(R"({"n":3})")));
    ASSERT_TRUE(Files::WriteAtomic(root / "Broken.json", R"({"b":)"));
    ASSERT_TRUE(Files::WriteAtomic(root / "Empty.json", ""));
    Resources::SetRoot(root.Path());
    struct Case {
        const char* name;
        const char* dump; // empty: absent
        bool reason;      // absent with the parser's message
    };
    for (const Case& c : {Case{"Good", R"({"a":[2],"b":1})", false}, Case{"Packed", R"({"n":3})", false},
                          Case{"Broken", "", true}, Case{"Empty", "", true}, Case{"Absent", "", false},
                          Case{"../Good", "", false}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto json = Resources::LoadJson(c.name, &error);
        EXPECT_EQ(json ? json->dump() : "", c.dump);
        EXPECT_EQ(!error.empty(), c.reason) << error;
    }
    const auto ordered = Resources::LoadOrderedJson("Good");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->dump(), R"({"b":1,"a":[2]})");
    Resources::SetRoot({});
}

TEST(ResourcesTest, TheShippedStringTableIsThere)
{
    Resources::SetRoot({});
    EXPECT_TRUE(Resources::LoadText("Strings"));
}

} // namespace
} // namespace engine
