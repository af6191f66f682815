#include "UploadUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "IoUtil.h"
#include "LogUtil.h"
#include "Url.h"

namespace {

const char* const kLabel = "buildUploadUrl";

bool isGraphicAscii(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 33 && byte <= 126;
}

} // namespace

bool isUsableIdentifier(const std::string& text)
{
    if (text.empty() || text == ".")
        return false;
    std::string sanitized = text;
    IoUtil::sanitizeFileName(sanitized);
    if (sanitized != text)
        return false;
    return std::all_of(text.begin(), text.end(), isGraphicAscii) && text.find_first_of("#?%") == std::string::npos;
}

std::optional<std::string> buildUploadUrl(const UploadSettings& settings, const std::string& siteKey,
                                          const std::string& guid, const std::string& diagnosticsId)
{
    if (settings.host.empty()) {
        LogUtil::logError(kLabel, "No upload host configured\n");
        return std::nullopt;
    }
    if (!isUsableIdentifier(siteKey) || !isUsableIdentifier(guid) || !isUsableIdentifier(diagnosticsId)) {
        LogUtil::logError(kLabel,
                          "Refusing to build an upload URL from unusable identifiers: site key '%s', GUID '%s', "
                          "diagnostics ID '%s'\n",
                          siteKey.c_str(), guid.c_str(), diagnosticsId.c_str());
        return std::nullopt;
    }
    const std::string scheme = settings.tls ? "https" : "http";
    Url url;
    url.setScheme(scheme);
    url.setHost(Url::bracketHost(settings.host));
    url.setPort(settings.port);
    url.appendPath(Url::trimSlashes(settings.uri));
    url.appendPath(siteKey);
    url.appendPath(guid);
    url.appendPath(diagnosticsId + "/");
    if (!url.isValid()) {
        LogUtil::logError(kLabel, "Cannot build an upload URL from scheme '%s', host '%s', port %u, URI '%s'\n",
                          scheme.c_str(), settings.host.c_str(), static_cast<unsigned>(settings.port),
                          settings.uri.c_str());
        return std::nullopt;
    }
    return url.toString();
}
