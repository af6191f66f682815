/*
 * Checks IdFile, which reads a file and keeps its first whitespace-separated word as the id. That
 * id is valid only if it has the shape of a GUID: braces count toward its length, and the word
 * fails for a character that is not a letter or digit or for a missing section. Rejected content,
 * or a path that is not a readable regular file within kMaxSize, leaves the id empty and invalid.
 */
#include "IdFile.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDir.h"

namespace {

// 36 characters, so dropping one character or two from inside the braces gives the 35- and
// 36-character cases below.
const std::string kGuid = "6b0bdef9-feca-41e1-ba86-d71089800c4e";

} // namespace

TEST(IdFile, FirstWordIsTheGuid)
{
    struct Case {
        std::string content;
        std::string id;
        bool valid;
    };
    const std::vector<Case> cases = {
        {kGuid, kGuid, true},
        {kGuid + " more words\nand lines\n", kGuid, true},
        {"\n\t  " + kGuid + "\n", kGuid, true},
        {"{" + kGuid + "}\n", "{" + kGuid + "}", true},     // kept with its braces
        {"{{" + kGuid + "}} rest", "{{" + kGuid + "}}", true},
        {kGuid.substr(1) + "\n", "", false},                 // 35 characters
        // The length test counts the braces.
        {"{" + kGuid.substr(2) + "}", "{" + kGuid.substr(2) + "}", true},
        {"{" + kGuid.substr(3) + "}", "", false},
        {"6b0bdef9-feca-41e1-ba86-d71089800c_e", "", false}, // not a letter or digit
        {"6b0bdef9feca-41e1-ba86-d71089800c4e0", "", false}, // four sections
        {"", "", false},
        {" \n\t\n", "", false},
    };
    // The same ".id" file is written again for each case through the one scratch directory.
    ScratchDir dir;
    for (const Case& c : cases) {
        const IdFile idFile(dir.write(".id", c.content));
        EXPECT_EQ(idFile.id, c.id) << c.content;
        EXPECT_EQ(idFile.valid, c.valid) << c.content;
    }
}

TEST(IdFile, NoFileNoId)
{
    ScratchDir dir;
    const std::filesystem::path fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // The file starts with a valid GUID, but the kMaxSize newlines after it put it over the size
    // limit, so it must still give no id.
    const std::filesystem::path large = dir.write("large", kGuid + std::string(IdFile::kMaxSize, '\n'));
    // A FIFO without a writer must not hang the read.
    for (const auto& path : {dir.path() / "missing", dir.path(), std::filesystem::path(), fifo, large}) {
        const IdFile idFile(path);
        EXPECT_EQ(idFile.id, "") << path;
        EXPECT_FALSE(idFile.valid) << path;
    }
}
