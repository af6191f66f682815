// Splitting paths into directory, name, base and extension, and putting
// them back together.
#include <string>

#include <gtest/gtest.h>

#include "FileName.h"

namespace {

// The directory is "." when the path has no slash, and empty when the only slash leads the path.
// The extension follows the last dot of the name unless that dot opens it. fullPath joins
// directory, slash and name; for example "archive.tar.gz" gives base "archive.tar" and extension
// "gz".
TEST(FileNameTest, SplitsAndRejoinsPaths)
{
    const struct {
        std::string path, directory, name, base, extension, fullPath;
    } cases[] = {
        {"/etc/conf.d/x", "/etc/conf.d", "x", "x", "", "/etc/conf.d/x"},
        {".bashrc", ".", ".bashrc", ".bashrc", "", "./.bashrc"},
        {"", ".", "", "", "", "./"},
        {"archive.tar.gz", ".", "archive.tar.gz", "archive.tar", "gz", "./archive.tar.gz"},
        {"a/b.txt", "a", "b.txt", "b", "txt", "a/b.txt"},
        {"b.txt", ".", "b.txt", "b", "txt", "./b.txt"},
        {"a/", "a", "", "", "", "a/"},
        {"/b", "", "b", "b", "", "/b"},
        {"/", "", "", "", "", "/"},
        {"logs/.hidden.log", "logs", ".hidden.log", ".hidden", "log", "logs/.hidden.log"},
        // The dot that ends a name is kept: the joined path names the same file.
        {"file.", ".", "file.", "file", "", "./file."},
        {"dir.d/file", "dir.d", "file", "file", "", "dir.d/file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path '" + c.path + "'");
        const VLQ::FileName name(c.path);
        EXPECT_EQ(name.directory, c.directory);
        EXPECT_EQ(name.name, c.name);
        EXPECT_EQ(name.base, c.base);
        EXPECT_EQ(name.extension, c.extension);
        EXPECT_EQ(name.fullPath(), c.fullPath);
    }
}

// Assigning a string splits it again from scratch, so nothing of "file." or "x/y.conf" is left
// behind.
TEST(FileNameTest, AssignmentReplacesEveryPart)
{
    VLQ::FileName name("file.");
    name = std::string("x/y.conf");
    EXPECT_EQ(name.fullPath(), "x/y.conf");
    name = std::string("plain");
    EXPECT_EQ(name.extension, "");
    EXPECT_EQ(name.fullPath(), "./plain");
}

// From a 5000-character directory the first 4096 characters are kept, and the name after the slash
// is still found.
TEST(FileNameTest, DirectoryIsCutAt4096Characters)
{
    const std::string longDir(5000, 'd');
    const VLQ::FileName name(longDir + "/f.txt");
    EXPECT_EQ(name.directory, longDir.substr(0, 4096));
    EXPECT_EQ(name.name, "f.txt");
}

} // namespace
