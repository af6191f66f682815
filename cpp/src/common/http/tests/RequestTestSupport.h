#pragma once
// Helpers for the request tests: the lines a request wrote, environment
// variables set for one test, SHA-256 of test data.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StreamLog.h"

namespace httptest {

// The lines written under one label.
inline std::vector<LogLine> linesOf(const StreamLog& log, const std::string& label = "CurlRequest::perform")
{
    std::vector<LogLine> matching;
    for (const LogLine& line : log.lines()) {
        if (line.label == label)
            matching.push_back(line);
    }
    return matching;
}

// "TAG message" per line, for comparing whole traces.
inline std::vector<std::string> tagged(const std::vector<LogLine>& lines)
{
    std::vector<std::string> result;
    for (const LogLine& line : lines)
        result.push_back(line.tag + " " + line.message);
    return result;
}

// Sets and unsets environment variables for one test and puts them back.
class EnvGuard {
public:
    ~EnvGuard()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value)
    {
        save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        save(name);
        unsetenv(name.c_str());
    }

private:
    void save(const std::string& name)
    {
        if (saved_.count(name) > 0)
            return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

} // namespace httptest
