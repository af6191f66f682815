// KeyValueFile on real files: loading, the exact bytes written back, and
// saves that cannot write.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "IoUtilFixture.h"
#include "KeyValueFile.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

using KeyValueFileTest = IoUtilFixture;

TEST_F(KeyValueFileTest, RoundTripGivesExactBytes)
{
    spit(path("settings"),
         "b: 2\n"
         "a: 1\n"
         "b: 3\n"
         "lonely\n"
         "key:value\n"
         "x: b: c\n"
         "\n"
         "crlf: yes\r\n"
         "  padded: value  \n"
         "colon: \n"
         "space : kept\n"
         "\n"
         "Upper: first");
    KeyValueFile file(path("settings"));
    EXPECT_EQ(file.get("a"), "1");
    EXPECT_EQ(file.get("b"), "3");
    EXPECT_EQ(file.get("lonely"), "");
    EXPECT_EQ(file.get("key:value"), "");
    EXPECT_EQ(file.get("x"), "b: c");
    EXPECT_EQ(file.get("crlf"), "yes");
    EXPECT_EQ(file.get("padded"), "value");
    EXPECT_EQ(file.get("colon:"), "");
    EXPECT_EQ(file.get("space "), "kept");
    EXPECT_EQ(file.get("Upper"), "first");
    EXPECT_FALSE(file.isDirty());

    file.set("new", "");
    ASSERT_TRUE(file.save());
    EXPECT_FALSE(file.isDirty());
    EXPECT_EQ(slurp(path("settings")),
              "\n"
              "Upper: first\n"
              "a: 1\n"
              "b: 3\n"
              "colon:\n"
              "crlf: yes\n"
              "key:value\n"
              "lonely\n"
              "new\n"
              "padded: value\n"
              "space : kept\n"
              "x: b: c\n");
    // What was written loads back and is written again byte for byte.
    const std::string written = slurp(path("settings"));
    KeyValueFile again(path("settings"));
    again.set("a", "changed");
    again.set("a", "1");
    ASSERT_TRUE(again.save());
    EXPECT_EQ(slurp(path("settings")), written);
}

TEST_F(KeyValueFileTest, OnlyRealChangesAreSaved)
{
    spit(path("empty"), "");
    KeyValueFile empty(path("empty"));
    empty.set("k", "v");
    ASSERT_TRUE(empty.save());
    EXPECT_EQ(slurp(path("empty")), "k: v\n");

    KeyValueFile missing(path("dir/missing"));
    ASSERT_TRUE(missing.save());
    EXPECT_FALSE(fs::exists(path("dir")));
    EXPECT_EQ(missing.get("absent"), "");
    EXPECT_FALSE(missing.isDirty());

    spit(path("kv"), "a: 1\n");
    KeyValueFile file(path("kv"));
    file.set("a", "1");
    EXPECT_FALSE(file.isDirty());
    // A change undone still counts as a change.
    file.set("a", "2");
    file.set("a", "1");
    EXPECT_TRUE(file.isDirty());

    missing.set("k", "v");
    ASSERT_TRUE(missing.save());
    EXPECT_EQ(slurp(path("dir/missing")), "k: v\n");
}

TEST_F(KeyValueFileTest, ASaveThatCannotWriteStaysUnsaved)
{
    // A directory at the path: it exists, but cannot be opened for writing.
    fs::create_directory(path("kv"));
    KeyValueFile file(path("kv"));
    file.set("k", "v");
    EXPECT_FALSE(file.save());
    EXPECT_TRUE(file.isDirty());

    fs::remove(path("kv"));
    EXPECT_TRUE(file.save());
    EXPECT_FALSE(file.isDirty());
    EXPECT_EQ(slurp(path("kv")), "k: v\n");
}

TEST_F(KeyValueFileTest, ASaveWhoseDirectoryCannotBeMadeThrows)
{
    spit(path("plain"), "x");
    KeyValueFile file(path("plain/kv"));
    file.set("k", "v");
    expectOpenFailure([&] { file.save(); }, 472, "IoUtil::checkDir", path("plain"), EEXIST);
    EXPECT_TRUE(file.isDirty());
}

} // namespace
} // namespace ioutil_test
