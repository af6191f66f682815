#pragma once
// readTokenFile: the bearer token held by a file (a token file named on the
// command line, or the on-disk token that the authorizer keeps). The file is
// opened once and judged on that descriptor, so what is checked is what is
// read: it must be a regular file (a FIFO or a device would hang the run or
// never end) of at most kMaxTokenFileSize bytes, and not empty. Its content,
// without the blanks and line ends that end it, must be a token that can go
// on a header line (VLQ::isTokenText).
#include <cstddef>
#include <filesystem>
#include <string>

constexpr size_t kMaxTokenFileSize = 64 * 1024;

struct TokenFileContent {
    enum class Fault { None, Unreadable, NotRegular, TooLarge, Empty, BadBytes };

    Fault fault = Fault::Unreadable;
    std::string token;  // the whole content, unchanged; empty unless fault is None
    std::string reason; // for a fault of the file itself: InputFile::faultText
};

TokenFileContent readTokenFile(const std::filesystem::path& path);

// What is wrong with the file, worded to follow its path: "is not a regular
// file", "is larger than 65536 bytes", ...; empty for Fault::None.
std::string tokenFileFaultText(const TokenFileContent& content);
