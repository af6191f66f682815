// log_upload::LogUploaderOptions: turning the parsed settings into the
// upload URL and the token source, with every reason why something cannot be
// done.
#include <filesystem>
#include <iostream>
#include <utility>

#include "Authorizer.h"
#include "HostSyntax.h"
#include "IdFile.h"
#include "LogUploaderOptions.h"
#include "PasswordMask.h"
#include "ReadableFile.h"
#include "RunReports.h"
#include "TokenFile.h"
#include "UploadUrl.h"

namespace log_upload {

namespace {

// Appended to reasons that stop or limit token use, to name the way around them. The leading space
// lets it follow a finished sentence.
const std::string kTokenFileHint = " Pass --log-upload-bearer-token-file to supply a token instead.";

} // namespace

// Gives the token only when the option is set and the read found no fault. Every fault becomes
// nullopt here; resolveTokenSource reports the specific reason.
std::optional<std::string> LogUploaderOptions::readBearerTokenFile() const
{
    if (logUploadOptions.bearerTokenFile.empty())
        return std::nullopt;
    const TokenFileContent content = readTokenFile(logUploadOptions.bearerTokenFile);
    if (content.fault != TokenFileContent::Fault::None)
        return std::nullopt;
    return content.token;
}

std::string LogUploaderOptions::getSiteKey() const
{
    // An override wins even when empty: -s "" gives an empty site key, which buildUploadUrl then
    // refuses.
    return siteKeyOverride ? *siteKeyOverride : qsrConfigOptions.siteKey;
}

std::string LogUploaderOptions::readIdFileGuid() const
{
    // Builds a new IdFile from the configuration directory on every call.
    return IdFile(configFilePath(mp_auth::Authorizer::kIdFile)).id;
}

std::string LogUploaderOptions::getMpGuid() const
{
    // The id file is read even when --guid is given.
    const std::string fromIdFile = readIdFileGuid();
    return guidOverride ? *guidOverride : fromIdFile;
}

// Resolves the URL, then the token source when there is no error yet or in a dry run, so a dry run
// covers both halves. A dry run returns true whatever was found and leaves the error for
// printDryRunReport. Otherwise the error is printed here and false returned.
bool LogUploaderOptions::resolve()
{
    resolveUploadUrl();
    if (error.empty() || dryRun) {
        resolveTokenSource();
        if (error.empty())
            return true;
    }
    if (dryRun)
        return true;
    printProblem(std::cerr, "Error: ", error);
    return false;
}

void LogUploaderOptions::resolveUploadUrl()
{
    // The settings are stored before any check, so a dry-run report can show them even when a
    // later step fails.
    uploadSettings = getUploadSettings();
    if (uploadSettings.host.empty()) {
        error = "no upload host. Pass --log-upload-host, or point --config-dir at a configuration directory whose "
                "qsr.config names a Data Endpoint.";
        return;
    }
    if (const std::optional<std::string> problem = uploadTargetProblem(uploadSettings)) {
        error = *problem;
        return;
    }
    const std::string siteKey = getSiteKey();
    const std::string guid = getMpGuid();
    // buildUploadUrl gives nullopt when a part is unusable. For example, diagnostics ID "a/b" with
    // host data.example and site key SITE1 gives the message below.
    const std::optional<std::string> url = buildUploadUrl(uploadSettings, siteKey, guid, diagnosticsId);
    if (url) {
        uploadUrl = *url;
        return;
    }
    error = "could not build an upload URL from host '" + uploadSettings.host + "', site key '" + siteKey +
            "', GUID '" + guid + "' and diagnostics ID '" + diagnosticsId +
            "'. Each must be non-empty and free of slashes, whitespace and control characters.";
    // An empty GUID, from the id file or from --guid "", gets a reason added. That is
    // checkReadableFile's reason when the id file cannot be read within IdFile::kMaxSize, else
    // that it held no usable GUID.
    if (guid.empty()) {
        const std::string idFile = configFilePath(mp_auth::Authorizer::kIdFile);
        const std::optional<std::string> reason = checkReadableFile(idFile, IdFile::kMaxSize);
        error += reason ? " " + idFile + ": " + *reason + "; pass --guid instead."
                        : " " + idFile + " holds no usable GUID; pass --guid instead.";
    }
}

// Picks the token source in the order the usage text gives: the file option, then the on-disk
// token, then the Comms Endpoint. Sets tokenSource, cannotRefreshReason, warning and
// transportWarning, and sets error when the source cannot be used.
void LogUploaderOptions::resolveTokenSource()
{
    const std::string& tokenFile = logUploadOptions.bearerTokenFile;
    if (!tokenFile.empty()) {
        tokenSource = TokenSource{TokenSourceKind::TokenFile, std::string(), tokenFile, std::string(), std::string()};
        // A dry run names the file without reading it, so a bad token file is not reported then.
        if (dryRun)
            return;
        const TokenFileContent content = readTokenFile(tokenFile);
        tokenSource.token = content.token;
        // Empty and unreadable share one message; any other fault is described by
        // tokenFileFaultText.
        if (content.fault == TokenFileContent::Fault::Empty || content.fault == TokenFileContent::Fault::Unreadable)
            error = "bearer token file " + tokenFile + " is empty or could not be read.";
        else if (content.fault != TokenFileContent::Fault::None)
            error = "bearer token file " + tokenFile + " " + tokenFileFaultText(content) + ".";
        return;
    }
    // findOnDiskToken falls back to a Comms Endpoint source, with a note saying why, whenever no
    // on-disk file can be used. fault is set only when the file was chosen but its content is
    // faulty.
    tokenSource = findOnDiskToken();
    if (!tokenSource.fault.empty()) {
        // The file is read in a dry run too, which therefore shows this error.
        error = tokenSource.fault;
        return;
    }
    // libcurl would decode, cut or drop such a host and send the signed
    // token elsewhere: refused before anything is signed, in a dry run too.
    if (tokenSource.kind == TokenSourceKind::CommsEndpoint) {
        if (const std::optional<std::string> problem = checkCommsEndpoint()) {
            // An error already set by resolveUploadUrl, which can only be there in a dry run, is
            // kept.
            if (error.empty())
                error = *problem;
            return;
        }
    }
    const std::string guidFromIdFile = readIdFileGuid();
    const std::optional<std::string> overrideReason = checkIdentityOverrides(guidFromIdFile);
    const std::optional<std::string> prerequisiteReason = checkTokenPrerequisites(guidFromIdFile);
    // The prerequisite reason is preferred over the override reason. For example, an unreadable id
    // file together with a mismatched --sitekey gives the id-file reason.
    cannotRefreshReason = prerequisiteReason ? *prerequisiteReason : overrideReason.value_or(std::string());
    // An on-disk token needs no prerequisites; only a fresh token would.
    const std::string blockingReason =
        tokenSource.kind == TokenSourceKind::OnDiskToken ? overrideReason.value_or(std::string()) : cannotRefreshReason;
    if (!blockingReason.empty()) {
        // A dry run sets no error here; printTokenSource shows cannotRefreshReason as a warning
        // instead.
        if (!dryRun)
            error = blockingReason;
        return;
    }
    const std::string& dataHost = dataEndpoint().host;
    // Warns only when a Data Endpoint host is known and differs from the upload host. For example,
    // --log-upload-host up.example with Data Endpoint data.example warns.
    if (!dataHost.empty() && dataHost != uploadSettings.host)
        warning = "uploading to " + uploadSettings.host + " with an access token issued for the Data Endpoint " +
                  dataHost + "; the upload may be rejected. Pass --log-upload-bearer-token-file to supply a token "
                  "for that host.";
    transportWarning = checkDeviceTokenTransport().value_or(std::string());
}

std::optional<std::string> LogUploaderOptions::checkDeviceTokenTransport() const
{
    // No warning with TLS on or for a host isLoopbackHost accepts.
    if (uploadSettings.tls || isLoopbackHost(uploadSettings.host))
        return std::nullopt;
    return "Log Upload TLS is false, so the access token issued for the Data Endpoint goes unencrypted to " +
           uploadSettings.host + "." + kTokenFileHint;
}

std::vector<std::string> LogUploaderOptions::warnings() const
{
    std::vector<std::string> all;
    // The endpoint warning always comes before the transport warning, and empty texts are skipped,
    // so the result holds zero to two entries.
    for (const std::string* text : {&warning, &transportWarning}) {
        if (!text->empty())
            all.push_back(*text);
    }
    return all;
}

TokenSource LogUploaderOptions::findOnDiskToken() const
{
    // Every fallback is a Comms Endpoint source with a note, which the dry-run report shows in
    // parentheses.
    const auto fromComms = [](const std::string& note) {
        return TokenSource{TokenSourceKind::CommsEndpoint, std::string(), std::string(), note, std::string()};
    };
    if (!applianceOrContainer)
        return fromComms("not an appliance or container");
    if (authConfigOptions.tokenPath.empty())
        return fromComms("Token Path is None");
    const QsrConfigOptions::Endpoint& data = dataEndpoint();
    if (data.name.empty())
        return fromComms(configFilePath("qsr.config") + " names no Data Endpoint");
    // The file is named after the Data Endpoint: Token Path /t with endpoint name data gives
    // /t/data.jwt.
    const std::string tokenFile = (std::filesystem::path(authConfigOptions.tokenPath) / (data.name + ".jwt")).string();
    // A file that fails the readability check is not an error: the Comms Endpoint is asked
    // instead, with the reason in the note.
    if (const std::optional<std::string> reason = checkReadableFile(tokenFile))
        return fromComms(tokenFile + ": " + *reason);
    TokenSource source{TokenSourceKind::OnDiskToken, std::string(), tokenFile, std::string(), std::string()};
    // What is read is judged again on the open file: it may have changed since the test.
    const TokenFileContent content = readTokenFile(tokenFile);
    source.token = content.token;
    // From here on a problem is a fault rather than a fallback, because the file was chosen;
    // resolveTokenSource turns it into the error.
    if (content.fault != TokenFileContent::Fault::None)
        source.fault = "the on-disk token " + tokenFile + " " + tokenFileFaultText(content) + ".";
    return source;
}

std::optional<std::string> LogUploaderOptions::checkTokenPrerequisites(const std::string& guidFromIdFile) const
{
    // The id file is checked first, each file against its own size limit, so the first unreadable
    // file is the one named.
    const std::pair<const char*, uint64_t> identityFiles[] = {{mp_auth::Authorizer::kIdFile, IdFile::kMaxSize},
                                                               {mp_auth::Authorizer::kAuthConfigFile,
                                                                mp_auth::Authorizer::kMaxAuthConfigSize}};
    for (const auto& [name, maxBytes] : identityFiles) {
        const std::string path = configFilePath(name);
        if (const std::optional<std::string> reason = checkReadableFile(path, maxBytes))
            return path + ": " + *reason + "; it is needed to obtain an access token." + kTokenFileHint;
    }
    if (commsEndpoint().host.empty())
        return configFilePath("qsr.config") + " names no Comms Endpoint to request an access token from." +
               kTokenFileHint;
    if (const std::optional<std::string> problem = checkCommsEndpoint())
        return *problem + "." + kTokenFileHint;
    // Both the host and the name of the Data Endpoint must be present.
    if (dataEndpoint().host.empty() || dataEndpoint().name.empty())
        return configFilePath("qsr.config") + " names no Data Endpoint to request an access token for." +
               kTokenFileHint;
    if (guidFromIdFile.empty())
        return configFilePath(mp_auth::Authorizer::kIdFile) +
               " holds no valid GUID; it is needed to obtain an access token." + kTokenFileHint;
    return std::nullopt;
}

std::optional<std::string> LogUploaderOptions::checkCommsEndpoint() const
{
    const std::string& host = commsEndpoint().host;
    // An empty host passes here; callers that need a host report its absence themselves.
    if (host.empty() || VLQ::isHostNameOrAddress(host))
        return std::nullopt;
    return "Comms Endpoint '" + VLQ::maskPasswordInText(host) + "' is not a host name or address";
}

std::optional<std::string> LogUploaderOptions::checkIdentityOverrides(const std::string& guidFromIdFile) const
{
    // A --guid can only mismatch when the id file has a GUID; with an empty id-file GUID any
    // override passes.
    if (guidOverride && !guidFromIdFile.empty() && *guidOverride != guidFromIdFile)
        return "--guid " + *guidOverride + " does not match the GUID " + guidFromIdFile + " in " +
               configFilePath(mp_auth::Authorizer::kIdFile) + ", which the access token is issued for." +
               kTokenFileHint;
    // An empty override is compared too: -s "" against SITE1 is a mismatch.
    if (siteKeyOverride && *siteKeyOverride != qsrConfigOptions.siteKey)
        return "--sitekey " + *siteKeyOverride + " does not match the Site Key " + qsrConfigOptions.siteKey + " in " +
               configFilePath("qsr.config") + ", which the access token is issued for." + kTokenFileHint;
    return std::nullopt;
}

} // namespace log_upload
