#include "DefaultLoggingOptions.h"

#include <ace/ARGV.h>
#include <ace/Get_Opt.h>
#include <ace/Log_Msg.h>

#include <cstdlib>
#include <iostream>

#include "String.h"

namespace VLQ {

namespace {

const char* const kOptionLetters = "f:i:k:m:n:N:op:s:t:w";

std::string quotedWords(const std::string& text)
{
    const size_t first = text.find('"');
    if (first == std::string::npos) {
        return {};
    }
    const size_t second = text.find('"', first + 1);
    if (second == std::string::npos) {
        return {};
    }
    return text.substr(first + 1, second - first - 1);
}

unsigned long flagOf(const std::string& name)
{
    static const struct {
        const char* name;
        unsigned long flag;
    } kFlags[] = {
        {"STDERR", ACE_Log_Msg::STDERR},   {"LOGGER", ACE_Log_Msg::LOGGER},
        {"OSTREAM", ACE_Log_Msg::OSTREAM}, {"VERBOSE", ACE_Log_Msg::VERBOSE},
        {"VERBOSE_LITE", ACE_Log_Msg::VERBOSE_LITE}, {"SILENT", ACE_Log_Msg::SILENT},
        {"SYSLOG", ACE_Log_Msg::SYSLOG},
    };
    for (const auto& entry : kFlags) {
        if (name == entry.name) {
            return entry.flag;
        }
    }
    return 0;
}

void addFlags(const char* names)
{
    for (const std::string& name : String<char>(names).split("|")) {
        if (const unsigned long flag = flagOf(name)) {
            ACE_Log_Msg::instance()->set_flags(flag); // the flags are process-wide
        }
    }
}

// ACE reports a letter it does not know as '?' and keeps it as the last
// option processed.
char unknownLetter(ACE_Get_Opt& getOpt, int letter)
{
    if (letter != '?' && letter != ':') {
        return static_cast<char>(letter);
    }
    const char* last = getOpt.last_option();
    return last != nullptr && *last != '\0' ? last[0] : static_cast<char>(getOpt.opt_opt());
}

} // namespace

DefaultLoggingOptions DefaultLoggingOptions::parse(const std::string& configText, const std::string& defaultLogFile)
{
    DefaultLoggingOptions options;
    options.words = quotedWords(configText);
    options.logFile = defaultLogFile;

    ACE_ARGV args(options.words.c_str());
    ACE_Get_Opt getOpt(args.argc(), args.argv(), kOptionLetters, 0, 0);
    for (int letter; (letter = getOpt()) != EOF;) {
        switch (letter) {
        case 'f': addFlags(getOpt.opt_arg()); break;
        case 'i': options.intervalSeconds = std::strtol(getOpt.opt_arg(), nullptr, 0); break;
        case 'm': options.sizeBytes = std::strtoul(getOpt.opt_arg(), nullptr, 10) * 1024; break;
        case 'N': options.files = static_cast<unsigned>(std::strtoul(getOpt.opt_arg(), nullptr, 10)); break;
        case 's': options.logFile = getOpt.opt_arg(); break;
        case 'o': break;
        default:
            std::cerr << "LogUtil::startDefaultLogging: unknown option '" << unknownLetter(getOpt, letter) << "'"
                      << std::endl;
            break;
        }
    }
    return options;
}

} // namespace VLQ
