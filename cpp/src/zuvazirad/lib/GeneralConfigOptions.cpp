/*
 * Parses the general and debug options: program, gRPC and QSR verbosity levels, the QSR debug
 * switch and force-FIPS. Only the program verbosity is tied to logging: the constructor,
 * onVerbosity and setVerbosity all reapply the ACE process priority mask, so output follows the
 * current level. Option handlers store both the current and the configured level, while the set
 * functions change only the current one. A refused value logs an error, prints a help hint to
 * stderr and throws VLQ::AbortApp. qsrIsKdr and kdrFlagExists manage the .kdr flag file inside a
 * given config directory.
 */
#include "GeneralConfigOptions.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "ControlBytes.h"
#include "Exceptions.h"
#include "IoUtil.h"
#include "LogUtil.h"
#include "String.h"

namespace {

// Where this set's aborts say they come from; the places are fixed so that
// reports stay comparable between builds.
const char* const kSourceFile = "cpp/src/zuvazirad/lib/GeneralConfigOptions";
constexpr unsigned kBadVerbosityLine = 156;
constexpr unsigned kBadGrpcVerbosityLine = 179;
constexpr unsigned kBadQsrVerbosityLine = 203;
constexpr unsigned kBadForceFipsLine = 270;

const char* const kGeneralOptions = "General Options";
const char* const kDebugOptions = "Debug Options";
const char* const kOn = "on";
const char* const kOff = "off";

const char* const kVerbosityHelp =
    "How much output to print:\n"
    "0 quiet, no messages\n"
    "1 error messages only\n"
    "2 errors and connection info\n"
    "3 errors, connection info, startup and shutdown\n"
    "4 errors, connection info, startup/shutdown, and test start/finish/cancel\n"
    "5 verbose, all messages, including debug.\n";

// The level of a text of decimal digits (empty: 0), capped at the highest
// level however many digits follow; nothing when any other character occurs.
std::optional<int> readVerbosity(const std::string& value)
{
    int level = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // The level stays small, so this cannot overflow; once at the cap it
        // stays there.
        level = std::min(GeneralConfigOptions::kMaxVerbosity, level * 10 + (c - '0'));
    }
    return level;
}

void setProcessPriorityMask(int level)
{
    // Only the process-wide mask is set here; the thread mask is left as it is.
    LogUtil::defaultLogMsg()->priority_mask(verbosityToPriorityMask(level), ACE_Log_Msg::PROCESS);
}

std::filesystem::path kdrFlagPath(const std::string& configDir)
{
    return std::filesystem::path(configDir) / ".kdr";
}

} // namespace

unsigned long verbosityToPriorityMask(int level)
{
    // Each level adds these priorities to those of the levels below it.
    static const unsigned long added[GeneralConfigOptions::kMaxVerbosity] = {
        LogUtil::ERR | LogUtil::CRI, // 1
        LogUtil::WRN | LogUtil::ALT, // 2
        LogUtil::INF,                // 3
        LogUtil::NTC,                // 4
        LogUtil::DBG,                // 5
        LogUtil::TRC,                // 6
    };
    unsigned long mask = 0;
    // Zero or negative levels leave the mask at 0, and levels above the cap are clamped; level 3
    // gives ERR, CRI, WRN, ALT and INF.
    for (int i = 0; i < std::min(level, GeneralConfigOptions::kMaxVerbosity); ++i) {
        mask |= added[i];
    }
    return mask;
}

GeneralConfigOptions::GeneralConfigOptions(const std::string& name)
    : programName(name),
      verbosityDef_('v', "verbosity", "Verbosity Level", ParamDef::ArgRequired, "verbositylevel", kVerbosityHelp,
                    kGeneralOptions, "1"),
      grpcVerbosityDef_(0, "grpc-verbosity", "gRPC Verbosity Level", ParamDef::ArgRequired, "verbositylevel",
                        "Verbosity level applied to gRPC message logging.", kGeneralOptions, "1"),
      qsrVerbosityDef_(0, "qsr-verbosity", "QSR Verbosity Level", ParamDef::ArgRequired, "verbositylevel",
                       "Verbosity level applied to QSR message logging.", kGeneralOptions, "3"),
      disableQsrDebugDef_(0, "disable-qsr-debug", "Disable QSR Debug", ParamDef::NoArg,
                          "presence disables qsr debug logs", "Disable output of outgoing messages to the QSR.",
                          kDebugOptions),
      forceFipsDef_(0, "force-fips", "Force FIPS", ParamDef::ArgRequired, std::string(kOn) + "/" + kOff,
                    "Force FIPS 140-3 compliant cryptography", kAdvancedOptions)
{
    // Applies the mask for verbosity's initial value before any option is handled, so logging
    // matches that value from construction on.
    setProcessPriorityMask(verbosity);
}

std::vector<GeneralConfigOptions::ParamDef> GeneralConfigOptions::getParamDefs() const
{
    return {verbosityDef_, grpcVerbosityDef_, qsrVerbosityDef_, disableQsrDebugDef_, forceFipsDef_};
}

bool GeneralConfigOptions::onOption(const ParamDef& def, const std::string& value)
{
    if (def == verbosityDef_) {
        onVerbosity(value);
    } else if (def == grpcVerbosityDef_) {
        onGrpcVerbosity(value);
    } else if (def == qsrVerbosityDef_) {
        onQsrVerbosity(value);
    } else if (def == disableQsrDebugDef_) {
        disableQsrDebug();
    } else if (def == forceFipsDef_) {
        onForceFips(value);
    } else {
        // Any other def returns false, so the caller can offer the option to another set.
        return false;
    }
    return true;
}

void GeneralConfigOptions::onVerbosity(const std::string& value)
{
    const std::optional<int> level = readVerbosity(value);
    if (!level) {
        LogUtil::logErrorPlain("Error: Invalid Verbosity argument.\n");
        // abortWithHelpHint always throws, so the store below runs only with a parsed level.
        abortWithHelpHint(kBadVerbosityLine, "GeneralConfigOptions::onVerbosity");
    }
    // configuredVerbosity keeps the level from the options; setVerbosity later changes only
    // verbosity.
    verbosity = configuredVerbosity = *level;
    setProcessPriorityMask(verbosity);
}

void GeneralConfigOptions::onGrpcVerbosity(const std::string& value)
{
    const std::optional<int> level = readVerbosity(value);
    if (!level) {
        LogUtil::logErrorPlain("Error: Invalid gRPC Verbosity argument.\n");
        abortWithHelpHint(kBadGrpcVerbosityLine, "GeneralConfigOptions::onGrpcVerbosity");
    }
    grpcVerbosity = configuredGrpcVerbosity = *level;
}

void GeneralConfigOptions::onQsrVerbosity(const std::string& value)
{
    const std::optional<int> level = readVerbosity(value);
    if (!level) {
        // An empty label writes the message alone, like the plain form.
        LogUtil::logError("", "Error: Invalid QSR Verbosity argument.\n");
        abortWithHelpHint(kBadQsrVerbosityLine, "GeneralConfigOptions::onQsrVerbosity");
    }
    qsrVerbosity = configuredQsrVerbosity = *level;
}

void GeneralConfigOptions::onForceFips(const std::string& value)
{
    VLQ::String<char> word(value);
    // Lowercasing first makes the match case-insensitive, so "OFF" and "On" are accepted.
    word.toLower();
    if (word == kOff) {
        forceFips = false;
    } else if (word == kOn) {
        LogUtil::logErrorPlain("Warning: 'Force Fips: on' will have no effect on this platform\n");
        forceFips = true;
    } else {
        // The raw value is echoed with its control bytes escaped rather than written to the log as
        // they are.
        LogUtil::logErrorPlain("Error: Invalid 'Force FIPS' parameter: '%s'. Should be %s or %s\n",
                               VLQ::escapeControlBytes(value).c_str(), kOn, kOff);
        abortWithHelpHint(kBadForceFipsLine, "GeneralConfigOptions::onForceFips");
    }
    // Reached only for on or off, since any other value throws above; forceFipsGiven records that
    // the option was set explicitly.
    forceFipsGiven = true;
}

void GeneralConfigOptions::setVerbosity(int level)
{
    // There is no range check here; verbosityToPriorityMask clamps the level when it builds the
    // mask.
    verbosity = level;
    setProcessPriorityMask(level);
}

void GeneralConfigOptions::setGrpcVerbosity(int level)
{
    grpcVerbosity = level;
}

void GeneralConfigOptions::setQsrVerbosity(int level)
{
    qsrVerbosity = level;
}

void GeneralConfigOptions::disableQsrDebug()
{
    qsrDebug = false;
}

void GeneralConfigOptions::printHelpHint() const
{
    std::fprintf(stderr, "Run \"%s -h full\" for help.\n", programName.c_str());
    std::fflush(stderr);
}

void GeneralConfigOptions::abortWithHelpHint(unsigned line, const char* label) const
{
    // The hint goes to stderr and is flushed before the throw, so it shows even if the exception
    // ends the program.
    printHelpHint();
    throw VLQ::AbortApp(kSourceFile, line, label, "Parameter error");
}

void GeneralConfigOptions::qsrIsKdr(bool on, const std::string& configDir)
{
    const std::filesystem::path path = kdrFlagPath(configDir);
    // Any std::exception from creating or removing the flag is logged and not rethrown, so on
    // failure the flag may stay as it was.
    try {
        if (on) {
            IoUtil::ensureFileExists(path.string(), false);
        } else if (kdrFlagExists(configDir)) {
            std::filesystem::remove(path);
        }
    } catch (const std::exception& e) {
        LogUtil::logError("GeneralConfigOptions::qsrIsKdr", "failed to modify KDR flag file: %s\n", e.what());
    }
}

bool GeneralConfigOptions::kdrFlagExists(const std::string& configDir)
{
    std::error_code error;
    // A link counts as itself, even when it leads nowhere.
    return std::filesystem::exists(std::filesystem::symlink_status(kdrFlagPath(configDir), error));
}
