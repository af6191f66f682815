#pragma once
// GeneralConfigOptions: the option set of the program's verbosity (and that
// of its gRPC and QSR message logging), the QSR debug switch and the FIPS
// switch; beside it verbosityToPriorityMask and the KDR flag file.
//
// Constructing the set sets the process-wide log priority mask to that of
// verbosity 1 (ERR and CRI); the verbosity option and setVerbosity change it
// again. Only the process mask is touched, never a logger's own mask.
//
// A refused value writes an "Error: " line to the log and a help hint to
// standard error, then throws VLQ::AbortApp ("Parameter error"); the stored
// values stay as they were.
#include <string>
#include <vector>

#include "ProgOptions.h"

// The log priority mask of a verbosity level: 0 and below none; 1 ERR and
// CRI; 2 adds WRN and ALT; 3 INF; 4 NTC; 5 DBG; 6 and above TRC. EMG is
// never part of it (the log lets it through whatever the mask).
unsigned long verbosityToPriorityMask(int level);

class GeneralConfigOptions {
public:
    using ParamDef = VLQ::ProgOptImpl::ParamDef;

    // Group names other option sets list options under too.
    static constexpr const char* kAdvancedOptions = "Advanced Options";
    static constexpr const char* kDeprecatedOptions = VLQ::ProgOptImpl::kDeprecatedOptions;

    // The highest verbosity level; larger values are taken as this one.
    static constexpr int kMaxVerbosity = 6;

    // The name is shown in the help hint.
    explicit GeneralConfigOptions(const std::string& programName);

    // verbosity (-v, "Verbosity Level"), grpc-verbosity ("gRPC Verbosity
    // Level"), qsr-verbosity ("QSR Verbosity Level"), disable-qsr-debug
    // ("Disable QSR Debug", no argument), force-fips ("Force FIPS").
    std::vector<ParamDef> getParamDefs() const;
    // Handles the value when `def` is one of this set's options.
    bool onOption(const ParamDef& def, const std::string& value);

    // Decimal digits only (empty reads as 0), capped at kMaxVerbosity; sets
    // the level in force and the configured one. onVerbosity also sets the
    // process log mask.
    void onVerbosity(const std::string& value);
    void onGrpcVerbosity(const std::string& value);
    void onQsrVerbosity(const std::string& value);
    // "on" or "off" in any case; "on" warns that it has no effect here.
    void onForceFips(const std::string& value);

    // The level in force (not the configured one) and the process log mask.
    void setVerbosity(int level);
    // The level in force only: no cap, no mask.
    void setGrpcVerbosity(int level);
    void setQsrVerbosity(int level);
    void disableQsrDebug();

    // "Run "<programName> -h full" for help." on standard error.
    void printHelpHint() const;

    // Creates (on) or removes (off) the empty file ".kdr" in the
    // configuration directory, creating missing directories. Never throws: a
    // failure is logged and otherwise ignored.
    static void qsrIsKdr(bool on, const std::string& configDir);
    // Anything at all, of any file type, exists at <configDir>/.kdr.
    static bool kdrFlagExists(const std::string& configDir);

    std::string programName;
    int verbosity = 1;
    int configuredVerbosity = 1;
    int grpcVerbosity = 1;
    int configuredGrpcVerbosity = 1;
    int qsrVerbosity = 3;
    int configuredQsrVerbosity = 3;
    bool qsrDebug = true;        // outgoing QSR messages are logged
    bool forceFips = false;      // "on" was given
    bool forceFipsGiven = false; // the option was given at all

private:
    // Writes the help hint and throws the handler's abort.
    [[noreturn]] void abortWithHelpHint(unsigned line, const char* label) const;

    ParamDef verbosityDef_;
    ParamDef grpcVerbosityDef_;
    ParamDef qsrVerbosityDef_;
    ParamDef disableQsrDebugDef_;
    ParamDef forceFipsDef_;
};
