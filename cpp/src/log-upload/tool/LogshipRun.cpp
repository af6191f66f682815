#include "LogshipRun.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "Appliance.h"
#include "CommsEndpointToken.h"
#include "ControlBytes.h"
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
    std::cerr << "Warning: " << VLQ::escapeControlBytes(rejected)
              << "; requesting a fresh token from the Comms Endpoint" << std::endl;
    const std::optional<std::string> token = fetchCommsEndpointToken(options);
    if (!token)
        return first;
    return uploader.upload(options.uploadUrl, archive, *token, remoteName);
}

void removeArchive(const InputFile& archive)
{
    const std::string path = VLQ::escapeControlBytes(archive.path().string());
    // Checked once more at the last moment (the summary may have waited on a
    // full standard output): bytes written since, or another file in its
    // place, were never sent, so it stays.
    if (archive.changeSinceOpen() || !archive.isAtPath()) {
        std::cerr << "Warning: not removing " << path << ": it changed after it was uploaded" << std::endl;
        return;
    }
    std::error_code code;
    std::filesystem::remove(archive.path(), code);
    if (code)
        std::cerr << "Warning: could not remove " << path << ": " << code.message() << std::endl;
}

int upload(const LogUploaderOptions& options, const InputFile& archive, const std::string& remoteName)
{
    for (const std::string& warning : options.warnings())
        std::cerr << "Warning: " << VLQ::escapeControlBytes(warning) << std::endl;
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
        std::cerr << "Error: " << VLQ::escapeControlBytes(result.error) << std::endl;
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
        std::cerr << "Error: cannot upload " << VLQ::escapeControlBytes(options.archive.string()) << ": "
                  << VLQ::escapeControlBytes(*reason) << std::endl;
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
