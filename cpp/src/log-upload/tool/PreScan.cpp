/*
 * Turns the option definitions into a getopt option string and runs ACE_Get_Opt over a copy of the
 * command line, keeping only -c values and the first help or version request. The main parse later
 * reads the untouched argv itself.
 */
#include "PreScan.h"

#include <ace/Get_Opt.h>

namespace log_upload {

namespace {

using ParamDef = VLQ::ProgOptImpl::ParamDef;

// The getopt text of every short letter with its argument mode; a leading
// ":" reports a missing value apart from an unknown option.
std::string optionLetters(const std::vector<ParamDef>& defs)
{
    // Defs with 'A' requiring a value and 'n' taking none give ":hVA:n".
    std::string letters = ":hV";
    for (const ParamDef& def : defs) {
        if (def.shortName == 0)
            continue;
        letters += def.shortName;
        if (def.optArgMode == ParamDef::ArgRequired)
            letters += ":";
        else if (def.optArgMode == ParamDef::ArgOptional)
            letters += "::";
    }
    return letters;
}

} // namespace

PreScan preScanCommandLine(int argc, char** argv, const std::vector<ParamDef>& defs)
{
    PreScan scan;
    if (argc <= 1)
        return scan;
    // The copy ends in a null pointer as argv does, so getopt works on it and leaves argv for the
    // main parse.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    const std::string letters = optionLetters(defs);
    ACE_Get_Opt getOpt(argc, args.data(), letters.c_str(), 1, 0, ACE_Get_Opt::RETURN_IN_ORDER, 0);
    getOpt.long_option(ACE_TEXT("help"), 'h', ACE_Get_Opt::NO_ARG);
    getOpt.long_option(ACE_TEXT("version"), 'V', ACE_Get_Opt::NO_ARG);
    for (const ParamDef& def : defs) {
        if (def.longName.empty())
            continue;
        // The cast relies on ParamDef's argument modes having the same numbers as ACE's.
        const auto mode = static_cast<ACE_Get_Opt::OPTION_ARG_MODE>(def.optArgMode);
        if (def.shortName != 0)
            getOpt.long_option(def.longName.c_str(), def.shortName, mode);
        else
            getOpt.long_option(def.longName.c_str(), mode);
    }
    for (int found = getOpt(); found != EOF; found = getOpt()) {
        if (found == 'c') {
            // A later -c replaces an earlier one: "-c a -c b" gives "b".
            scan.configDir = getOpt.opt_arg() != nullptr ? getOpt.opt_arg() : "";
        } else if (found == 'h') {
            scan.request = PreScan::Request::Help;
            break;
        } else if (found == 'V') {
            scan.request = PreScan::Request::Version;
            break;
        }
    }
    return scan;
}

} // namespace log_upload
