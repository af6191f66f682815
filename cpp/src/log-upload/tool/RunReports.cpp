/*
 * Writes what the operator sees: the dry-run report of resolved settings, the summary after an
 * upload, and single error or warning lines. Free-form values such as paths, names, URLs and
 * messages go through shown() so their control bytes are escaped. Every line ends with std::endl,
 * which flushes, so lines on out and err appear in call order. printDryRunReport prints the
 * settings, then the token source through printTokenSource, then warnings and any error. It
 * reaches the upload URL only when no error is held. checkReportWritten afterwards turns a failed
 * write on out into a message on err.
 */
#include "RunReports.h"

#include "ControlBytes.h"
#include "PasswordMask.h"

namespace log_upload {

namespace {

// Paths and names may hold any byte; none may end the line or start another.
std::string shown(const std::string& text)
{
    return VLQ::escapeControlBytes(text);
}

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

// An empty line, then the message, on the error stream.
void notice(std::ostream& err, const std::string& prefix, const std::string& message)
{
    // The empty line comes first so the message stands apart from report lines already flushed on
    // out.
    err << std::endl;
    printProblem(err, prefix, message);
}

// The switch has one case per token source kind and no default, so a kind without a case here
// prints nothing.
void printTokenSource(const LogUploaderOptions& options, std::ostream& out, std::ostream& err)
{
    const TokenSource& source = options.tokenSource;
    switch (source.kind) {
    case TokenSourceKind::TokenFile:
        out << "Bearer token file:       " << shown(source.path) << std::endl;
        break;
    case TokenSourceKind::OnDiskToken:
        out << "Bearer token:            " << shown(source.path) << " (on-disk)" << std::endl;
        // For an on-disk token the reason only matters if the token is rejected and a fresh one is
        // needed, so it is a warning, not an error.
        if (!options.cannotRefreshReason.empty())
            notice(err, "Warning: a rejected on-disk token cannot be replaced: ", options.cannotRefreshReason);
        break;
    case TokenSourceKind::CommsEndpoint: {
        const QsrConfigOptions::Endpoint& comms = options.qsrConfigOptions.getCommsEndpoint();
        out << "Bearer token:            obtained from Comms Endpoint (" << shown(source.note) << ")" << std::endl;
        out << "Comms Endpoint:          ";
        // An empty host prints "(none)" without a port. Otherwise the host is passed through
        // maskPasswordInText before escaping.
        if (comms.host.empty())
            out << "(none)";
        else
            out << shown(VLQ::maskPasswordInText(comms.host)) << ":" << comms.port;
        out << std::endl;
        // The auth timeout is shown only here, because only this source requests a token.
        out << "Auth timeout:            " << options.authTimeout << "s" << std::endl;
        if (!options.cannotRefreshReason.empty())
            notice(err, "Warning: ", options.cannotRefreshReason);
        break;
    }
    }
}

} // namespace

int printDryRunReport(const LogUploaderOptions& options, const std::string& remoteName, std::ostream& out,
                      std::ostream& err)
{
    const UploadSettings& settings = options.uploadSettings;
    const LogUploadOptions& upload = options.logUploadOptions;
    out << "Configuration directory: " << shown(options.configDir.string()) << std::endl;
    out << "Upload host:             " << shown(settings.host) << std::endl;
    out << "Upload port:             " << settings.port << std::endl;
    out << "Upload URI:              " << shown(settings.uri) << std::endl;
    out << "TLS:                     " << yesNo(settings.tls) << std::endl;
    out << "Use system proxy:        " << yesNo(upload.useSystemProxy) << std::endl;
    out << "Connect timeout:         " << upload.httpConnectionTimeout << "s" << std::endl;
    // For example, 0 prints "0s (no limit)" and 30 prints "30s".
    out << "Transfer timeout:        " << upload.httpTimeout << (upload.httpTimeout == 0 ? "s (no limit)" : "s")
        << std::endl;
    out << "Site key:                " << shown(options.getSiteKey()) << std::endl;
    out << "MP GUID:                 " << shown(options.getMpGuid()) << std::endl;
    out << "Diagnostics ID:          " << shown(options.diagnosticsId) << std::endl;
    printTokenSource(options, out, err);
    // warnings() yields only the non-empty ones of warning and transportWarning, in that order.
    for (const std::string& warning : options.warnings())
        notice(err, "Warning: ", warning);
    // The error comes after the warnings so both are shown. The URL and would-upload lines are
    // left out, since uploadUrl is not set when URL resolution failed.
    if (!options.error.empty()) {
        notice(err, "Error: ", options.error);
        return 1;
    }
    out << "Upload URL:              " << shown(options.uploadUrl) << std::endl;
    out << std::endl;
    out << "Would upload: " << shown(options.archive.string()) << " as " << shown(remoteName) << std::endl;
    return 0;
}

void printUploadSummary(std::ostream& out, const std::filesystem::path& archive, const std::string& url,
                        const std::string& remoteName, const UploadResult& result)
{
    // Both prefixes are five characters wide. The labels below are fifteen characters, so their
    // values line up under the archive name.
    out << (result.success ? "OK   " : "FAIL ") << shown(archive.string()) << std::endl;
    out << "     url:      " << shown(url) << std::endl;
    out << "     name:     " << shown(remoteName) << std::endl;
    out << "     response: " << result.status << std::endl;
    out << "     sha256:   " << result.sha256 << std::endl;
}

void printProblem(std::ostream& err, const std::string& prefix, const std::string& message)
{
    // The prefix is written as given; only the message is escaped.
    err << prefix << shown(message) << std::endl;
}

void checkReportWritten(std::ostream& out, std::ostream& err, const std::string& what)
{
    // Flushing first makes a write error still held in the buffer show up in the stream state.
    // Because main ignores SIGPIPE, a closed pipe fails the stream rather than ending the process.
    out.flush();
    if (out)
        return;
    // Reports only and returns nothing, so the caller's exit status stands.
    err << "Error: could not write the " << what << " to standard output" << std::endl;
}

} // namespace log_upload
