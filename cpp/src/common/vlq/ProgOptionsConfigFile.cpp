// ProgOptImpl: the configuration-file syntax. One setting per line: the key
// (the option's title), ":" (or "=" in a line without ":") and the value; "#"
// starts a comment except in a raw value.
#include <limits>
#include <optional>
#include <sstream>

#include "ControlBytes.h"
#include "Exceptions.h"
#include "InputFile.h"
#include "LogUtil.h"
#include "PasswordMask.h"
#include "ProgOptions.h"

namespace VLQ {

namespace {

bool isBlankOrControl(unsigned char c)
{
    return c <= 0x20 || c == 0x7F;
}

bool isGraphic(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}

// The first ":" of a line, else its first "=", else npos.
size_t separatorOf(const std::string& line)
{
    const size_t colon = line.find(':');
    return colon != std::string::npos ? colon : line.find('=');
}

// The text after the separator, up to the first "#" of the line unless the
// option is raw (a "#" before the separator cuts nothing).
String<char> valueOf(const std::string& line, size_t separator, bool raw)
{
    size_t end = std::string::npos;
    if (!raw) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos && hash > separator)
            end = hash;
    }
    return String<char>(line.substr(separator + 1, end == std::string::npos ? end : end - separator - 1));
}

// Values of strict options are expected to be plain printable ASCII. The
// value is shown with its control bytes escaped, since it may well hold one;
// an address among them may be written with credentials: no password is shown.
void reportNonGraphic(const std::string& key, const std::string& value)
{
    for (size_t i = 0; i < value.size(); ++i) {
        if (!isGraphic(static_cast<unsigned char>(value[i]))) {
            LogUtil::logError("ProgOptImpl::parseConfigLine",
                              "While parsing value for parameter %s, a character with no graphical representation "
                              "detected at position %d: %s\n",
                              key.c_str(), static_cast<int>(i),
                              escapeControlBytes(maskPasswordInText(value)).c_str());
            return;
        }
    }
}

// An editor may begin the file with a UTF-8 byte-order mark; it is no part of
// the first key.
std::string withoutByteOrderMark(const std::string& text)
{
    static const std::string mark = "\xEF\xBB\xBF";
    return text.compare(0, mark.size(), mark) == 0 ? text.substr(mark.size()) : text;
}

} // namespace

String<char> trim(String<char>& text)
{
    size_t end = text.size();
    while (end > 0 && isBlankOrControl(static_cast<unsigned char>(text[end - 1])))
        --end;
    text.erase(end);
    size_t begin = 0;
    while (begin < text.size() && isBlankOrControl(static_cast<unsigned char>(text[begin])))
        ++begin;
    text.erase(0, begin);
    return text;
}

void ProgOptImpl::onConfigFileRefused(const InputFile& file)
{
    std::string message = "Failed to open config file: '" + file.path().string() + "'";
    if (file.fault() != InputFile::Fault::OpenFailed)
        message += ": " + file.reason();
    throw RuntimeException(kSourceFile, __LINE__, "ProgOptImpl::parseConfigFile", message);
}

void ProgOptImpl::parseConfigFile(const std::string& path)
{
    InputFile file(path, kMaxConfigFileSize);
    const std::optional<std::string> text = file.read();
    if (!text) {
        onConfigFileRefused(file);
        return;
    }
    std::istringstream in(withoutByteOrderMark(*text));
    char buffer[kMaxConfigLineLength + 1];
    unsigned lineNumber = 0;
    for (;;) {
        in.getline(buffer, sizeof buffer);
        if (in.gcount() == 0)
            break; // end of the file, or a read error
        ++lineNumber;
        if (in.fail() && !in.bad()) {
            // The buffer filled up before the line end. A cut value must not be
            // applied, and the lines after it still count.
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            LogUtil::logError("ProgOptImpl::parseConfigFile",
                              "Line %u of config file '%s' is longer than %zu characters and was skipped\n",
                              lineNumber, escapeControlBytes(path).c_str(), kMaxConfigLineLength);
            continue;
        }
        parseConfigLine(buffer); // up to its first NUL byte
        if (!in.good())
            break;
    }
}

void ProgOptImpl::parseConfigLine(const std::string& rawLine)
{
    String<char> line(rawLine);
    trim(line);
    if (line.empty() || line[0] == '#')
        return;
    const size_t separator = separatorOf(line);
    const std::string key = line.substr(0, separator);
    const ParamDef* found = findParamByFileName(key);
    if (found == nullptr) {
        onUnexpectedFileOption(line, false);
        return;
    }
    const ParamDef def = *found; // a hook may register more options
    if (separator == std::string::npos || separator + 1 == line.size()) {
        if (def.optArgMode == ParamDef::NoArg || def.optArgMode == ParamDef::ArgOptional)
            onOption(def, std::string());
        else
            onUnexpectedFileOption(line, def.strict);
        return;
    }
    String<char> value = valueOf(line, separator, def.raw);
    trim(value);
    if (def.strict)
        reportNonGraphic(key, value);
    onOption(def, value);
}

void ProgOptImpl::onUnexpectedFileOption(const std::string& line, bool fatal)
{
    // The key only: the rest of a mistyped line may hold a password. It ends
    // at the first ":" or "=", whichever comes first, so that a line meant as
    // "key=value" keeps its value out of the log even when the value holds a
    // ":" ("Proxy Pasword=hunter2:x" logs "Proxy Pasword").
    String<char> key(line.substr(0, line.find_first_of(":=")));
    trim(key);
    LogUtil::logErrorPlain("Error in configuration file. Unexpected: %s\n", escapeControlBytes(key).c_str());
    if (fatal)
        throw AbortApp(kSourceFile, __LINE__, "ProgOptImpl::onUnexpectedFileOption", "Parameter error");
}

} // namespace VLQ
