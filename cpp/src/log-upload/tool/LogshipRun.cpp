#include "LogshipRun.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "Appliance.h"
#include "CommsEndpointToken.h"
#include "HostName.h"
#include "InputFile.h"
#include "LogArchiveUploader.h"
#include "ReadableFile.h"
#include "RemoteFileName.h"
#include "RunReports.h"

namespace log_upload {

namespace {

// 401 and 403: the server refused the token.
bool isTokenRejected(int64_t status)
{
    return (status & ~int64_t(2)) == 401;
}

// The one retry after the on-disk token was rejected; the first result
// stands when no fresh token can be had.
UploadResult retryWithFreshToken(const LogUploaderOptions& options, const LogArchiveUploader& uploader,
                                 const InputFile& archive, const std::string& remoteName, const UploadResult& first)
{
    const std::string rejected = options.tokenSource.path + " was rejected (HTTP " + std::to_string(first.status) + ")";
    if (!options.cannotRefreshReason.empty()) {
        // This is the reason the upload failed: the one "Error: " line says it.
        UploadResult result = first;
        result.error = rejected + " and no fresh token can be requested: " + options.cannotRefreshReason;
        return result;
    }
    printProblem(std::cerr, "Warning: ", rejected + "; requesting a fresh token from the Comms Endpoint");
    const std::optional<std::string> token = fetchCommsEndpointToken(options);
    if (!token)
        return first;
    return uploader.upload(options.uploadUrl, archive, *token, remoteName);
}

void removeArchive(const InputFile& archive)
{
    const std::string path = archive.path().string();
    // Checked once more at the last moment (the summary may have waited on a
    // full standard output): bytes written since, or another file in its
    // place, were never sent, so it stays.
    if (archive.changeSinceOpen() || !archive.isAtPath()) {
        printProblem(std::cerr, "Warning: ", "not removing " + path + ": it changed after it was uploaded");
        return;
    }
    std::error_code code;
    std::filesystem::remove(archive.path(), code);
    if (code)
        printProblem(std::cerr, "Warning: ", "could not remove " + path + ": " + code.message());
}

int upload(const LogUploaderOptions& options, const InputFile& archive, const std::string& remoteName)
{
    for (const std::string& warning : options.warnings())
        printProblem(std::cerr, "Warning: ", warning);
    std::string token = options.tokenSource.token;
    const bool onDiskToken = options.tokenSource.kind == TokenSourceKind::OnDiskToken;
    if (options.tokenSource.kind == TokenSourceKind::CommsEndpoint) {
        const std::optional<std::string> fetched = fetchCommsEndpointToken(options);
        if (!fetched)
            return 1;
        token = *fetched;
    }
    const UploadTimeouts timeouts = options.uploadTimeouts();
    const LogArchiveUploader uploader(timeouts.connectTimeout, timeouts.transferTimeout, timeouts.useSystemProxy);
    UploadResult result = uploader.upload(options.uploadUrl, archive, token, remoteName);
    if (onDiskToken && isTokenRejected(result.status))
        result = retryWithFreshToken(options, uploader, archive, remoteName, result);
    if (!result.error.empty())
        printProblem(std::cerr, "Error: ", result.error);
    printUploadSummary(std::cout, options.archive, options.uploadUrl, remoteName, result);
    checkReportWritten(std::cout, std::cerr, "summary");
    if (!result.success)
        return 1;
    if (options.remove)
        removeArchive(archive);
    return 0;
}

} // namespace

int runLogship(LogUploaderOptions& options)
{
    options.applyVerbosity();
    // Opened once: what is checked here is what both attempts hash and send.
    const InputFile archive(options.archive);
    if (const std::optional<std::string> reason = checkReadableFile(archive)) {
        printProblem(std::cerr, "Error: ", "cannot upload " + options.archive.string() + ": " + *reason);
        return 1;
    }
    const bool applianceOrContainer = VLQ::ApplianceSingleton::instance()->isApplianceOrContainer();
    const std::string remoteName =
        makeRemoteFileName(options.archive, applianceOrContainer, nodeHostName(), options.diagnosticsId);
    if (options.dryRun) {
        const int status = printDryRunReport(options, remoteName, std::cout, std::cerr);
        checkReportWritten(std::cout, std::cerr, "report");
        return status;
    }
    return upload(options, archive, remoteName);
}

} // namespace log_upload
