#pragma once
// log_upload::LogUploaderOptions: everything logship settles before it sends
// anything. Construction does the whole start: a pre-scan of the command line
// (configuration directory, -h, -V), the check of the configuration
// directory, the parse of "qsr.config", "proxy.config", "seq.config" and
// then the command line (later values win) into the tool's own options and
// the four option sets it embeds, the hand-over of the proxy settings, the
// checks for the diagnostics ID and the archive, and the resolution of the
// upload URL and the token source.
//
// When construction ends exactly one of two holds: exitCode is set (help,
// version or an error whose message is already written; the program returns
// it at once), or uploadUrl, tokenSource, cannotRefreshReason, warning,
// transportWarning and error hold the resolution (outside a dry run error is then empty).
// Construction never throws for bad input.
//
// The resolution never talks to a server and never changes a file. Its
// reasons are texts without the "Error: "/"Warning: " prefix the caller adds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AuthConfigOptions.h"
#include "LogUploadOptions.h"
#include "ProgOptions.h"
#include "ProxyConfigOptions.h"
#include "QsrConfigOptions.h"
#include "TokenSource.h"
#include "UploadSettings.h"

namespace log_upload {

// What an archive uploader is built from.
struct UploadTimeouts {
    uint32_t connectTimeout = 0;  // seconds
    uint32_t transferTimeout = 0; // seconds, 0: no limit
    bool useSystemProxy = false;
};

class LogUploaderOptions : public VLQ::ProgOptImpl {
public:
    static constexpr uint32_t kDefaultAuthTimeout = 60;
    static constexpr uint32_t kMaxAuthTimeout = 600;

    LogUploaderOptions(int argc, char** argv, bool applianceOrContainer);
    ~LogUploaderOptions() override = default;

    // The configuration directory joined with the file name by the path "/".
    std::string configFilePath(const std::string& fileName) const;
    UploadTimeouts uploadTimeouts() const;
    // The upload options' target, the Data Endpoint's host by default.
    UploadSettings getUploadSettings() const;
    // The bearer token file's content; none when no file is named or the
    // file cannot serve as a token file (readTokenFile).
    std::optional<std::string> readBearerTokenFile() const;

    // --sitekey when given (even empty), else the configured site key.
    std::string getSiteKey() const;
    // --guid when given (even empty), else the GUID of <dir>/.id (read anew
    // each time; empty when it holds none).
    std::string getMpGuid() const;

    // The upload URL, then the token source; false (after the "Error: " line
    // on standard error) when the run must end with status 1. In a dry run
    // the token source is resolved whatever happened before, and the result
    // is always true: the report shows the error.
    bool resolve();
    void resolveUploadUrl();
    void resolveTokenSource();
    // The Data Endpoint's token file when this machine keeps one that can be
    // used; else a Comms Endpoint source with the note saying why not.
    TokenSource findOnDiskToken() const;
    // Why no access token could be requested from the Comms Endpoint.
    std::optional<std::string> checkTokenPrerequisites(const std::string& guidFromIdFile) const;
    // The refusal of a Comms Endpoint host that is not a host name or
    // address (VLQ::isHostNameOrAddress), its password masked; none for a
    // usable or empty host.
    std::optional<std::string> checkCommsEndpoint() const;
    // Why --guid or --sitekey cannot go with a token issued for the
    // monitoring point's own identity.
    std::optional<std::string> checkIdentityOverrides(const std::string& guidFromIdFile) const;

    // warning, then transportWarning, those that are set.
    std::vector<std::string> warnings() const;

    // The log output for `verbosity`: 0 silences the default logger; 1 lets
    // through ERR, CRI, WRN, ALT and INF, 2 adds NTC, 3 and more add DBG.
    void applyVerbosity() const;

    // The parser's hooks.
    void onOption(const ParamDef& def, const std::string& value) override;
    void onUnexpectedOption(const std::string& text) override;
    // Keys that no option has are ignored without a word.
    void onUnexpectedFileOption(const std::string& line, bool fatal) override;
    std::string getDescription(const std::vector<std::string>& helpGroups) override;
    std::string getSampleConfigHeader() override;
    std::string getAdditionalText() override;
    std::string getUsageEpilogue() override;
    // The first becomes the archive; later ones are ignored.
    void onNonOptionArgument(const std::string& argument) override;
    std::string getMainConfigFile() override;
    std::string getSecondConfigFile() override;
    std::string getThirdConfigFile() override;
    // True unless the file is missing; one that is there but cannot be read,
    // is no regular file or holds more than 1 MiB is named in a "Warning: "
    // line by onConfigFileRefused, and the parse goes on without it.
    bool canReadConfigFile(std::string path) override;
    void onConfigFileRefused(const InputFile& file) override;

    std::optional<int32_t> exitCode;
    bool applianceOrContainer = false;
    std::filesystem::path configDir;
    std::string diagnosticsId;
    std::filesystem::path archive;
    std::optional<std::string> siteKeyOverride;
    std::optional<std::string> guidOverride;
    bool dryRun = false;
    bool remove = false;
    int32_t verbosity = 0;
    uint32_t authTimeout = kDefaultAuthTimeout; // seconds
    UploadSettings uploadSettings;
    std::string uploadUrl;
    TokenSource tokenSource;
    std::string cannotRefreshReason;
    std::string warning;
    // Set when an access token issued for the Data Endpoint would travel
    // without TLS to a host that is not this machine; the upload still goes
    // ahead, as a lab endpoint without TLS is allowed.
    std::string transportWarning;
    std::string error;
    LogUploadOptions logUploadOptions;
    QsrConfigOptions qsrConfigOptions;
    AuthConfigOptions authConfigOptions;
    ProxyConfigOptions proxyConfigOptions;

private:
    void init(int argc, char** argv);
    // The tool's own options, then those of the four option sets.
    std::vector<ParamDef> allParamDefs() const;
    // Step of init: false (after the error line) when the directory cannot be used.
    bool checkConfigDir();
    void parseOptions(int argc, char** argv);
    void checkRequiredArguments();
    void onAuthTimeout(const std::string& value);
    // Offers the value to the option sets; true when one of them took it.
    bool offerToOptionSets(const ParamDef& def, const std::string& value);
    // The "Warning: " line that some settings may be missing, and why.
    static void warnIncompleteConfiguration(const std::string& reason);
    // "Error: " and the message, then the usage, on standard error; exit status 1.
    void failWithUsage(const std::string& message);

    // The GUID <dir>/.id holds, or empty.
    std::string readIdFileGuid() const;
    const QsrConfigOptions::Endpoint& commsEndpoint() const { return qsrConfigOptions.getCommsEndpoint(); }
    const QsrConfigOptions::Endpoint& dataEndpoint() const { return qsrConfigOptions.getDataEndpoint(); }
    // Whether an access token issued for the Data Endpoint would leave this
    // machine unencrypted, and the warning that says so.
    std::optional<std::string> checkDeviceTokenTransport() const;
};

// The options of this process, on this machine (VLQ::Appliance).
LogUploaderOptions makeLogUploaderOptions(int argc, char** argv);

} // namespace log_upload
