/*
 * Builds logship's settings in one pass run by the constructor through init. A pre-scan of the
 * command line finds the configuration directory and any help or version request before a file is
 * read. After the directory check, every option definition is registered and the base class parse
 * runs, calling onOption for each value. onOption first offers the value to the four embedded
 * option sets, and only values they decline set the tool's own fields. Bad input sets exitCode
 * instead of throwing, and init stops at the first step that sets it.
 */
#include "LogUploaderOptions.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <system_error>

#include "Appliance.h"
#include "Exceptions.h"
#include "GeneralConfigOptions.h"
#include "InputFile.h"
#include "LogUtil.h"
#include "PreScan.h"
#include "ProgramTexts.h"
#include "RunReports.h"

namespace log_upload {

namespace {

using ParamDef = VLQ::ProgOptImpl::ParamDef;

const char* const kToolOptions = "Log Uploader Options";

// Takes argName before argMode but hands them to ParamDef as argMode then argName, so the table
// below reads name, title, value name, mode, help.
ParamDef toolOption(char shortName, const char* longName, const char* title, const char* argName, int argMode,
                    const char* help)
{
    return ParamDef(shortName, longName, title, argMode, argName, help, kToolOptions);
}

// The tool's own options, in registration order.
std::vector<ParamDef> toolParamDefs()
{
    // These short letters also build the pre-scan's getopt text, so none may be 'h' or 'V', which
    // the pre-scan takes for help and version; 'c' must stay config-dir, the letter the pre-scan
    // watches for, and remove has no letter, so it is registered long-only.
    return {
        toolOption('A', "auth-timeout", "Log Upload Auth Timeout", "seconds", ParamDef::ArgRequired,
                   "Seconds to wait for a Data Endpoint access token from the Comms Endpoint"),
        toolOption('c', "config-dir", "", "directory", ParamDef::ArgRequired,
                   "Directory holding seq.config, qsr.config, proxy.config and .id"),
        toolOption('d', "diagnostics-id", "", "id", ParamDef::ArgRequired,
                   "Diagnostics ID forming the last segment of the upload path"),
        toolOption('n', "dry-run", "", "", ParamDef::NoArg,
                   "Print the resolved settings and upload URL without uploading"),
        toolOption('g', "guid", "", "guid", ParamDef::ArgRequired,
                   "Monitoring point GUID, overriding the one read from .id"),
        toolOption(0, "remove", "", "", ParamDef::NoArg, "Delete the archive after it uploads successfully"),
        toolOption('s', "sitekey", "", "key", ParamDef::ArgRequired,
                   "Site key, overriding the one read from qsr.config"),
        toolOption('v', "verbose", "", "", ParamDef::NoArg,
                   "Log at info level; give it twice for notice, three times for debug"),
    };
}

// An empty directory option means the default directory.
std::filesystem::path configDirFrom(const std::string& value)
{
    // The pre-scan leaves its value empty when no -c was given, so this same rule also picks the
    // default when the option is absent; "--config-dir=" falls back the same way.
    return value.empty() ? std::filesystem::path(kDefaultConfigDir) : std::filesystem::path(value);
}

void appendAll(std::vector<ParamDef>& all, const std::vector<ParamDef>& more)
{
    all.insert(all.end(), more.begin(), more.end());
}

// Decimal digits only, not 0; capped at the maximum, also when too large for
// 32 bits. None for anything else.
std::optional<uint32_t> readAuthTimeout(const std::string& value, uint32_t maximum)
{
    // Rejects signs, spaces and any other character before strtoull sees the text, because
    // strtoull itself would accept leading spaces and a '-' (wrapping to a huge value), so "-1",
    // "+5" and " 5" all give none.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Cleared first so an ERANGE left by an earlier call is not read as an overflow of this one.
    errno = 0;
    const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
    // "0" and "000" both land here and give none.
    if (number == 0)
        return std::nullopt;
    // "30" gives 30, while "600" and "601" give the maximum 600; a 25-digit string makes strtoull
    // return its largest value with ERANGE and also gives 600.
    if (errno == ERANGE || number >= maximum)
        return maximum;
    // Here number is below maximum, so it fits in 32 bits.
    return static_cast<uint32_t>(number);
}

} // namespace

LogUploaderOptions::LogUploaderOptions(int argc, char** argv, bool applianceOrContainer)
    : applianceOrContainer(applianceOrContainer)
{
    init(argc, argv);
}

void LogUploaderOptions::init(int argc, char** argv)
{
    // Given every option's argument mode, so the value after an option is not scanned as option
    // letters.
    const PreScan scan = preScanCommandLine(argc, argv, allParamDefs());
    // Help and version are answered before the directory is checked, so both work even when the
    // directory cannot be used.
    if (scan.request == PreScan::Request::Version) {
        std::cout << "Version: " << versionString << std::endl;
        exitCode = 0;
        return;
    }
    if (scan.request == PreScan::Request::Help) {
        printUsage(std::cout);
        exitCode = 0;
        return;
    }
    // Set before the parse so the configuration files can be located from it.
    configDir = configDirFrom(scan.configDir);
    if (!checkConfigDir())
        return;
    // Registered only once the directory is known to be usable; the pre-scan took its definitions
    // as a plain list.
    for (const ParamDef& def : allParamDefs())
        addParamDef(def);
    parseOptions(argc, argv);
    // Set by onOption (a bad --auth-timeout or an option set's abort) or by onUnexpectedOption.
    if (exitCode)
        return;
    // Applied only after the files and the command line are both read, so the value that won is
    // the one handed over.
    proxyConfigOptions.apply();
    checkRequiredArguments();
}

std::vector<ParamDef> LogUploaderOptions::allParamDefs() const
{
    std::vector<ParamDef> all = toolParamDefs();
    appendAll(all, logUploadOptions.getParamDefs());
    appendAll(all, qsrConfigOptions.getParamDefs());
    appendAll(all, authConfigOptions.getParamDefs());
    appendAll(all, proxyConfigOptions.getParamDefs());
    return all;
}

bool LogUploaderOptions::checkConfigDir()
{
    std::error_code code;
    // The error_code form reports failure in code instead of throwing; a path that exists but is
    // no directory leaves code empty, which gives the "not a directory" text below.
    const std::filesystem::file_status status = std::filesystem::status(configDir, code);
    if (!code && std::filesystem::is_directory(status))
        return true;
    // The path is written quoted, as std::filesystem::path prints it, with
    // its control bytes escaped.
    std::ostringstream quoted;
    quoted << configDir;
    printProblem(std::cerr, "Error: ",
                 "configuration directory " + quoted.str() + " cannot be used: " +
                     (code ? code.message() : std::string("not a directory")) +
                     "; pass --config-dir <directory> to point at one");
    // init returns at once, so no option is registered and nothing is parsed.
    exitCode = 1;
    return false;
}

void LogUploaderOptions::parseOptions(int argc, char** argv)
{
    try {
        parse(argc, argv, true, false);
    } catch (const VLQ::RuntimeException& e) {
        // What was read up to the failure stands. Said whatever the
        // verbosity: -v is on the command line, which is not read yet.
        warnIncompleteConfiguration(e.what());
    }
}

void LogUploaderOptions::checkRequiredArguments()
{
    // Checked in this order, so a run missing both gets only the diagnostics ID message, and
    // resolve runs only when both are present.
    if (diagnosticsId.empty())
        failWithUsage("--diagnostics-id is required");
    else if (archive.empty())
        failWithUsage("an archive path is required");
    else if (!resolve())
        exitCode = 1;
}

void LogUploaderOptions::failWithUsage(const std::string& message)
{
    printProblem(std::cerr, "Error: ", message);
    printUsage(std::cerr);
    exitCode = 1;
}

bool LogUploaderOptions::offerToOptionSets(const ParamDef& def, const std::string& value)
{
    // Stops at the first set that claims the option, so later sets never see it and the order here
    // decides which set wins a shared name.
    return logUploadOptions.onOption(def, value) || qsrConfigOptions.onOption(def, value) ||
           authConfigOptions.onOption(def, value) || proxyConfigOptions.onOption(def, value);
}

void LogUploaderOptions::onOption(const ParamDef& def, const std::string& value)
{
    try {
        if (offerToOptionSets(def, value))
            return;
    } catch (const VLQ::AbortApp&) {
        // The option set has written its "Error: " line; the parse goes on.
        exitCode = 1;
        return;
    }
    // Dispatch is by long name, so -c and --config-dir arrive here alike.
    const std::string& name = def.longName;
    if (name == "config-dir")
        configDir = configDirFrom(value);
    else if (name == "auth-timeout")
        onAuthTimeout(value);
    else if (name == "diagnostics-id")
        diagnosticsId = value;
    else if (name == "dry-run")
        dryRun = true;
    else if (name == "guid")
        guidOverride = value;
    else if (name == "remove")
        remove = true;
    else if (name == "sitekey")
        siteKeyOverride = value;
    else if (name == "verbose")
        ++verbosity;
}

void LogUploaderOptions::onAuthTimeout(const std::string& value)
{
    // On failure authTimeout keeps its earlier value, but the exit code set below ends the run.
    const std::optional<uint32_t> seconds = readAuthTimeout(value, kMaxAuthTimeout);
    if (!seconds) {
        printProblem(std::cerr, "Error: ",
                     "invalid --auth-timeout value: '" + value + "'. Should be a positive number of seconds");
        exitCode = 1;
        return;
    }
    authTimeout = *seconds;
}

void LogUploaderOptions::onUnexpectedOption(const std::string& text)
{
    failWithUsage("unexpected option: " + text);
}

void LogUploaderOptions::onUnexpectedFileOption(const std::string&, bool) {}

// These hooks give empty texts, so the usage carries no description, sample header, extra text or
// epilogue.
std::string LogUploaderOptions::getDescription(const std::vector<std::string>&)
{
    return std::string();
}

std::string LogUploaderOptions::getSampleConfigHeader()
{
    return std::string();
}

std::string LogUploaderOptions::getAdditionalText()
{
    return std::string();
}

std::string LogUploaderOptions::getUsageEpilogue()
{
    return std::string();
}

void LogUploaderOptions::onNonOptionArgument(const std::string& argument)
{
    if (archive.empty())
        archive = argument;
}

// Joined from configDir at the moment the parser asks, so the directory in effect then is the one
// read; this one is seq.config, the second qsr.config, the third proxy.config.
std::string LogUploaderOptions::getMainConfigFile()
{
    return configFilePath("seq.config");
}

std::string LogUploaderOptions::getSecondConfigFile()
{
    return configFilePath("qsr.config");
}

std::string LogUploaderOptions::getThirdConfigFile()
{
    return configFilePath("proxy.config");
}

bool LogUploaderOptions::canReadConfigFile(std::string path)
{
    // A missing file is an ordinary case; any other is opened and judged by
    // the parse, which names one that cannot serve (onConfigFileRefused).
    std::error_code code;
    // The error_code form of status returns not_found only for a missing path; any other failure,
    // such as a parent without search permission, gives file_type::none, so the answer is true and
    // the parse then names the file.
    return std::filesystem::status(path, code).type() != std::filesystem::file_type::not_found;
}

void LogUploaderOptions::onConfigFileRefused(const InputFile& file)
{
    // Its settings would be missed without a word.
    warnIncompleteConfiguration(file.path().string() + ": " + file.reason());
}

void LogUploaderOptions::warnIncompleteConfiguration(const std::string& reason)
{
    // Only a warning: exitCode is untouched and the run goes on with what was read.
    printProblem(std::cerr, "Warning: ", "could not fully read the configuration files: " + reason);
}

std::string LogUploaderOptions::configFilePath(const std::string& fileName) const
{
    return (configDir / fileName).string();
}

UploadTimeouts LogUploaderOptions::uploadTimeouts() const
{
    // Copied field by field from the upload option set in the struct's order: connect timeout,
    // transfer timeout, proxy flag.
    return UploadTimeouts{logUploadOptions.httpConnectionTimeout, logUploadOptions.httpTimeout,
                          logUploadOptions.useSystemProxy};
}

UploadSettings LogUploaderOptions::getUploadSettings() const
{
    return makeUploadSettings(logUploadOptions, dataEndpoint().host);
}

void LogUploaderOptions::applyVerbosity() const
{
    ACE_Log_Msg* logger = LogUtil::defaultLogMsg();
    // Zero means no -v was given.
    if (verbosity <= 0) {
        LogUtil::silence(logger);
        return;
    }
    // -v is the general verbosity 3 (INF), each further -v one more, up to DBG.
    const unsigned long mask = verbosityToPriorityMask(std::min(verbosity, 3) + 2);
    // Both the process and the thread masks get the same value, so neither keeps levels set
    // before.
    logger->priority_mask(mask, ACE_Log_Msg::PROCESS);
    logger->priority_mask(mask, ACE_Log_Msg::THREAD);
}

LogUploaderOptions makeLogUploaderOptions(int argc, char** argv)
{
    // The appliance flag is read once here from the singleton and kept in the options.
    return LogUploaderOptions(argc, argv, VLQ::ApplianceSingleton::instance()->isApplianceOrContainer());
}

} // namespace log_upload
