#include "LogArchiveUploader.h"

#include <openssl/evp.h>

#include <optional>
#include <vector>

#include <ace/Time_Value.h>

#include "ControlBytes.h"
#include "CurlRequest.h"
#include "IoUtil.h"
#include "LogStream.h"
#include "LogUtil.h"
#include "MessageDigest.h"
#include "ProxyManager.h"
#include "String.h"
#include "TokenText.h"
#include "UploadUrl.h"

namespace {

const char* const kLabel = "LogArchiveUploader::upload";

const std::string kAuthorizationPrefix = "Authorization: Bearer ";
const std::string kGoogleShaPrefix = "x-goog-meta-sha256: ";
const std::string kSeaweedShaPrefix = "Seaweed-Sha256: ";
const char* const kHttpVersion = "1.1";
const char* const kFilePart = "file";
// libcurl reads the file part in blocks of this size (its default is 64 KiB);
// bigger blocks mean fewer reads and sends for a large archive.
const long kUploadBufferSize = 1024L * 1024L;

// The name the archive is stored under; empty means its own file name.
std::string storedName(const std::string& remoteName, const std::filesystem::path& archive)
{
    std::string name = remoteName;
    IoUtil::sanitizeFileName(name);
    if (!name.empty() && !isUsableIdentifier(name)) {
        LogUtil::logWarning(kLabel, "Unusable remote filename '%s', storing %s under original filename\n",
                            VLQ::escapeControlBytes(remoteName).c_str(),
                            VLQ::escapeControlBytes(archive.filename().string()).c_str());
        name.clear();
    }
    return name;
}

// "<archive> changed while it was read: <what>", or none.
std::optional<std::string> changeError(const InputFile& archive)
{
    const std::optional<std::string> change = archive.changeSinceOpen();
    if (!change)
        return std::nullopt;
    return archive.path().string() + " changed while it was read: " + *change;
}

// An answer that came before the whole body was handed to the connection
// says nothing about the archive: the server never saw all of it.
std::string incompleteBodyError(const VLQ::CurlRequest& request)
{
    const int64_t sent = request.getBodyBytesSent();
    const int64_t size = request.getBodySize();
    if (size >= 0 && sent == size)
        return std::string();
    return "the server answered HTTP " + std::to_string(request.getResponseCode()) +
           " before the whole archive was sent (" + std::to_string(sent) + " of " + std::to_string(size) +
           " request body bytes)";
}

// Why a request that was made did not take the archive: the status the
// server answered, or libcurl's account of the failed transfer.
std::string requestError(const VLQ::CurlRequest& request)
{
    if (request.getResultCode() != CURLE_OK)
        return "the transfer failed: " + request.getSummary();
    if (request.getResponseCode() != 0)
        return "the server answered HTTP " + std::to_string(request.getResponseCode());
    return "the request could not be made";
}

// Why the archive could not be hashed: it changed, or it could not be read whole.
std::string hashError(const InputFile& archive, const std::string& readFailure)
{
    if (!archive.isOpen())
        return archive.path().string() + " could not be read: " + archive.reason();
    return changeError(archive).value_or(archive.path().string() + " could not be read: " + readFailure);
}

UploadResult refused(const std::string& error)
{
    UploadResult result;
    result.error = error;
    return result;
}

std::vector<Proxy> proxiesFor(const std::string& url, bool useSystemProxy, VLQ::LogStream& log)
{
    if (!useSystemProxy)
        return {};
    return ProxyManager().getProxies(url, std::string(), 1, log, false);
}

} // namespace

LogArchiveUploader::LogArchiveUploader(uint32_t connectTimeout, uint32_t transferTimeout, bool useSystemProxy)
    : connectTimeout(connectTimeout), transferTimeout(transferTimeout), useSystemProxy(useSystemProxy)
{
}

UploadResult LogArchiveUploader::upload(const std::string& url, const std::filesystem::path& archive,
                                        const std::string& token, const std::string& remoteName) const
{
    return upload(url, InputFile(archive), token, remoteName);
}

UploadResult LogArchiveUploader::upload(const std::string& url, const InputFile& archive, const std::string& token,
                                        const std::string& remoteName) const
{
    const std::filesystem::path& path = archive.path();
    // What the log lines show of the archive's path: never a line end of its own.
    const std::string shownPath = VLQ::escapeControlBytes(path.string());
    VLQ::String<char> bearer(token);
    bearer.trimRight();
    if (bearer.empty()) {
        LogUtil::logError(kLabel, "No authorization token available; not uploading %s\n", shownPath.c_str());
        return refused("no authorization token available");
    }
    // A line end or other control byte would add header lines of its own.
    if (!VLQ::isTokenText(bearer)) {
        LogUtil::logError(kLabel, "Authorization token holds bytes that cannot be sent in a header; not uploading %s\n",
                          shownPath.c_str());
        return refused("the authorization token holds bytes that cannot be sent in a header");
    }
    std::string readFailure;
    const std::string digest = archive.isOpen()
                                   ? MessageDigest(EVP_sha256()).hexOfRange(archive.fd(), archive.size(), readFailure)
                                   : std::string();
    if (digest.empty()) {
        LogUtil::logError(kLabel, "Cannot hash %s; not uploading it\n", shownPath.c_str());
        return refused(hashError(archive, readFailure));
    }
    const std::string name = storedName(remoteName, path);
    const std::string sentName = name.empty() ? path.filename().string() : name;

    VLQ::LogStream& log = VLQ::LogStream::threadInstance();
    VLQ::CurlRequest request(url);
    request.setHttpVersion(kHttpVersion);
    request.setHeaders({kAuthorizationPrefix + bearer, kGoogleShaPrefix + digest, kSeaweedShaPrefix + digest});
    request.addMimeDescriptor(kFilePart, archive.fd(), archive.size(), sentName);
    request.setConnectTimeout(static_cast<long>(connectTimeout));
    if (transferTimeout > 0)
        request.setTimeout(ACE_Time_Value(static_cast<time_t>(transferTimeout)));
    request.setUploadBufferSize(kUploadBufferSize);
    request.setMaxBodySize(kMaxAnswerBytes);
    const std::vector<Proxy> proxies = proxiesFor(url, useSystemProxy, log);
    // An empty list also keeps libcurl from the proxy environment variables.
    request.setProxies(proxies);
    const char* const route = proxies.empty() ? "no proxy" : "via proxy";

    const bool performed = request.perform(0, log);
    const long status = request.getResponseCode();
    const bool accepted = performed && isUploadSuccess(status);
    const std::string fault = changeError(archive).value_or(accepted ? incompleteBodyError(request) : std::string());
    const bool success = accepted && fault.empty();
    if (success) {
        LogUtil::logInfoAlways(kLabel, "Uploaded %s as %s to %s (%s). Response %ld, sha256 %s\n", shownPath.c_str(),
                               VLQ::escapeControlBytes(sentName).c_str(), url.c_str(), route, status, digest.c_str());
        return UploadResult{true, status, digest, std::string()};
    }
    LogUtil::logError(kLabel, "Failed to upload %s to %s (%s). Response %ld: %s\n", shownPath.c_str(), url.c_str(),
                      route, status, (fault.empty() ? request.getSummary() : VLQ::escapeControlBytes(fault)).c_str());
    return UploadResult{false, status, digest, fault.empty() ? requestError(request) : fault};
}
