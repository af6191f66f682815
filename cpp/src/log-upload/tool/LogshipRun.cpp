#include "LogshipRun.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "Appliance.h"
#include "CommsEndpointToken.h"
#include "HostName.h"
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
                                 const std::string& remoteName, const UploadResult& first)
{
    const std::string rejected =
        options.tokenSource.path + " was rejected (HTTP " + std::to_string(first.status) + ")";
    if (!options.cannotRefreshReason.empty()) {
        std::cerr << "Error: " << rejected << " and no fresh token can be requested: " << options.cannotRefreshReason
                  << std::endl;
        return first;
    }
    std::cerr << "Warning: " << rejected << "; requesting a fresh token from the Comms Endpoint" << std::endl;
    const std::optional<std::string> token = fetchCommsEndpointToken(options);
    if (!token)
        return first;
    return uploader.upload(options.uploadUrl, options.archive, *token, remoteName);
}

void removeArchive(const std::filesystem::path& archive)
{
    std::error_code code;
    std::filesystem::remove(archive, code);
    if (code)
        std::cerr << "Warning: could not remove " << archive.string() << ": " << code.message() << std::endl;
}

int upload(const LogUploaderOptions& options, const std::string& remoteName)
{
    for (const std::string& warning : options.warnings())
        std::cerr << "Warning: " << warning << std::endl;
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
    UploadResult result = uploader.upload(options.uploadUrl, options.archive, token, remoteName);
    if (onDiskToken && isTokenRejected(result.status))
        result = retryWithFreshToken(options, uploader, remoteName, result);
    printUploadSummary(std::cout, options.archive, options.uploadUrl, remoteName, result);
    checkReportWritten(std::cout, std::cerr, "summary");
    if (!result.success)
        return 1;
    if (options.remove)
        removeArchive(options.archive);
    return 0;
}

} // namespace

int runLogship(LogUploaderOptions& options)
{
    options.applyVerbosity();
    if (const std::optional<std::string> reason = checkReadableFile(options.archive)) {
        std::cerr << "Error: cannot upload " << options.archive.string() << ": " << *reason << std::endl;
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
    return upload(options, remoteName);
}

} // namespace log_upload
