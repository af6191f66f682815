#pragma once
// Runs a shell command (python3 fixtures of this folder, the openssl command)
// with a given standard input and collects its standard output. The texts
// travel through files of a private scratch directory, never the command line.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include "ScratchDir.h"

namespace authtest {

struct CommandResult {
    int status = -1;  // exit status; -1 when the command did not end normally
    std::string output;
};

inline CommandResult runCommand(const std::string& command, const std::string& input = std::string())
{
    ScratchDir dir;
    const std::string in = dir.write("stdin", input).string();
    const std::string out = (dir.path() / "stdout").string();
    const int raw = std::system(("(" + command + ") < '" + in + "' > '" + out + "'").c_str());
    CommandResult result;
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    std::ifstream file(out, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    result.output = all.str();
    return result;
}

// Lower-case hex of a byte string, as the fixtures take their input.
inline std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace authtest
