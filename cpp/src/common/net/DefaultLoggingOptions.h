#pragma once
// The options of the default-logging start-up: the words between the first
// two double quotes of an ACE service configuration file (the parameters of
// its "Logger" directive), split as ACE_ARGV splits them (environment
// variables substituted). "-f A|B" adds ACE logging flags to the process-wide
// flags at once; "-i" (seconds, any base), "-m" (kilobytes), "-N" and "-s"
// set the values below; "-o" is accepted; any other option prints
// "LogUtil::startDefaultLogging: unknown option '<letter>'" on std::cerr.
#include <cstddef>
#include <string>

namespace VLQ {

struct DefaultLoggingOptions {
    static constexpr long kDefaultIntervalSeconds = 10;
    static constexpr unsigned kDefaultFiles = 10;
    static constexpr size_t kDefaultSizeBytes = 2 * 1024 * 1024;

    std::string words;       // the option words, empty without two quotes
    std::string logFile;     // "-s", else the caller's default
    long intervalSeconds = kDefaultIntervalSeconds;
    unsigned files = kDefaultFiles;
    size_t sizeBytes = kDefaultSizeBytes;

    // Reads the options from the configuration file's text.
    static DefaultLoggingOptions parse(const std::string& configText, const std::string& defaultLogFile);
};

} // namespace VLQ
