#pragma once
// IdFile: the monitoring point's identity file (".id"). Its GUID is the
// file's first whitespace-delimited word, kept exactly as written (braces
// included) when it has at least 36 characters and passes
// UUID_Generator::validUUID. A missing, unreadable, empty or malformed file,
// one that is no regular file (a FIFO is never waited on) or that holds more
// than kMaxSize bytes gives an empty id and valid false; nothing is thrown or
// reported.
#include <cstdint>
#include <filesystem>
#include <string>

class IdFile {
public:
    static constexpr uint64_t kMaxSize = 64 * 1024;

    explicit IdFile(const std::filesystem::path& path);

    std::string id;
    bool valid = false;
};
