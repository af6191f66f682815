// Reading a bearer token from a file: only a regular file of bounded size,
// judged on the descriptor it is read from, holding a token that can go on a
// header line.
#include "TokenFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ScratchDir.h"

using Fault = TokenFileContent::Fault;

// One case per rule the token file must pass: size limit, file type, readability, emptiness and
// byte content. Each case also pins the fault text shown to the user.
TEST(TokenFileTest, WhatServesAsAToken)
{
    ScratchDir dir;
    const std::filesystem::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "dir");
    // A link to /dev/zero must be judged by its target. Reading that target would never reach the
    // end.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero-link");
    // Exactly kMaxTokenFileSize bytes is allowed; the "one byte too large" case adds a single byte
    // and is refused, so the limit is inclusive.
    const std::string largest(kMaxTokenFileSize, 'a');
    const std::string badBytes =
        "holds bytes other than 0x21 to 0x7E before its trailing blanks and line ends, which cannot be sent in a "
        "header";
    struct Case {
        const char* name;
        std::filesystem::path path;
        Fault fault;
        std::string text;
    };
    // Each path is written to disk while the array is built, so every file exists before the loop
    // reads it.
    const Case cases[] = {
        {"plain token", dir.write("plain", "tok-1.abc_~+/="), Fault::None, ""},
        {"trailing line end and blanks kept as read", dir.write("trailing", "tok \t\r\n"), Fault::None, ""},
        {"largest allowed", dir.write("largest", largest), Fault::None, ""},
        {"one byte too large", dir.write("large", largest + "a"), Fault::TooLarge, "is larger than 65536 bytes"},
        {"65 KiB", dir.write("65k", std::string(65 * 1024, 'a')), Fault::TooLarge, "is larger than 65536 bytes"},
        {"/dev/zero", "/dev/zero", Fault::NotRegular, "is not a regular file"},
        {"link to /dev/zero", dir.path() / "zero-link", Fault::NotRegular, "is not a regular file"},
        {"FIFO without a writer (must not hang)", fifo, Fault::NotRegular, "is not a regular file"},
        {"directory", dir.path() / "dir", Fault::NotRegular, "is not a regular file"},
        {"missing", dir.path() / "missing", Fault::Unreadable, "could not be read: No such file or directory"},
        {"empty", dir.write("empty", ""), Fault::Empty, "is empty"},
        {"only blanks and line ends", dir.write("blank", " \n\t\r\n"), Fault::Empty, "is empty"},
        {"header line inside", dir.write("crlf", "tok\r\nX-Injected: 1\n"), Fault::BadBytes, badBytes},
        {"line end inside", dir.write("lf", "tok\nX-Injected: 1"), Fault::BadBytes, badBytes},
        {"leading blank", dir.write("lead", " tok"), Fault::BadBytes, badBytes},
        {"blank inside", dir.write("inner", "to k"), Fault::BadBytes, badBytes},
        {"non-ASCII byte", dir.write("utf8", "t\xc3\xa9k"), Fault::BadBytes, badBytes},
        {"NUL byte", dir.write("nul", std::string("to\0k", 4)), Fault::BadBytes, badBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TokenFileContent content = readTokenFile(c.path);
        // Fault is cast to int so gtest can print it if the values differ.
        EXPECT_EQ(static_cast<int>(content.fault), static_cast<int>(c.fault));
        if (c.fault == Fault::None) {
            ASSERT_TRUE(std::filesystem::is_regular_file(c.path));
            // An accepted token is the whole file, byte for byte: nothing is trimmed or dropped.
            EXPECT_EQ(content.token.size(), std::filesystem::file_size(c.path));
            EXPECT_EQ(tokenFileFaultText(content), "");
            continue;
        }
        // Every refusal comes with an empty token.
        EXPECT_EQ(content.token, "");
        EXPECT_EQ(tokenFileFaultText(content), c.text);
    }
    // The trailing blanks and CRLF are still in the token exactly as read.
    EXPECT_EQ(readTokenFile(dir.path() / "trailing").token, "tok \t\r\n");
}

// fstat gives 0 for a file under /proc whatever it holds: the limit holds for
// what is read.
TEST(TokenFileTest, MoreThanFstatSaidIsTooLarge)
{
    const std::filesystem::path symbols = "/proc/kallsyms";
    std::error_code error;
    // The test only makes sense where the file reports size 0 and can be read, so otherwise it is
    // skipped.
    if (std::filesystem::file_size(symbols, error) != 0 || error)
        GTEST_SKIP() << symbols << " is not a file whose size reads as 0";
    // The size check must apply to the bytes actually read, not to the size fstat reported.
    const TokenFileContent content = readTokenFile(symbols);
    EXPECT_EQ(static_cast<int>(content.fault), static_cast<int>(Fault::TooLarge));
    EXPECT_EQ(tokenFileFaultText(content), "is larger than 65536 bytes");
}
