/*
 * Checks a configured upload target and the identifiers, then assembles the URL with Url.
 * uploadTargetProblem is a separate check that explains itself and only reports on the settings.
 * buildUploadUrl rechecks only the empty host and the identifiers, and leaves the rest to
 * Url::isValid. On any refusal it writes one error line and returns none. The byte predicates and
 * the dot-segment scan above serve only these functions.
 */
#include "UploadUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "ControlBytes.h"
#include "HostSyntax.h"
#include "IoUtil.h"
#include "LogUtil.h"
#include "Url.h"

namespace {

const char* const kLabel = "buildUploadUrl";

// Bytes 33 to 126 are printable ASCII without the space. Any byte of 128 or more is refused, so
// UTF-8 text never passes.
bool isGraphicAscii(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 33 && byte <= 126;
}

// Unlike isGraphicAscii, this lets bytes of 128 and above through. It refuses only bytes up to the
// space, DEL, '#', '?' and '%'.
bool isPathByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f && byte != '#' && byte != '?' && byte != '%';
}

// "host:port": a ":" followed by digits only, which a port option would say.
bool hasPortSuffix(const std::string& host)
{
    // Only the last ':' counts. "h:8080" has a port suffix; "h:" with nothing after it and "h:80a"
    // do not. An IPv6 literal such as "::1" also matches, which the caller excludes.
    const size_t colon = host.rfind(':');
    return colon != std::string::npos && colon + 1 < host.size() &&
           std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A "." or ".." segment, which libcurl and the server would resolve away.
bool hasDotSegment(const std::string& uri)
{
    // Splits on every '/', so a leading, trailing or doubled slash yields an empty segment, which
    // passes. "/a/./b" finds "." in its third segment; "/a//b" finds nothing.
    for (size_t start = 0;;) {
        const size_t slash = uri.find('/', start);
        const std::string segment = uri.substr(start, slash == std::string::npos ? slash : slash - start);
        if (segment == "." || segment == "..")
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

} // namespace

std::optional<std::string> uploadTargetProblem(const UploadSettings& settings)
{
    // The URI is tested before the host, so a target wrong in both reports only the URI.
    if (!std::all_of(settings.uri.begin(), settings.uri.end(), isPathByte) || hasDotSegment(settings.uri))
        return "Log Upload URI '" + settings.uri +
               "' holds '#', '?', '%', whitespace, a control character or a '.' or '..' segment; give the path "
               "alone, as the server is to see it.";
    // An IPv6 literal such as "::1" also ends in ':' and digits, so it is passed on to the general
    // host test instead of being refused here.
    if (hasPortSuffix(settings.host) && !VLQ::isIpv6Literal(settings.host))
        return "Log Upload Host '" + settings.host +
               "' holds ':', which only an IPv6 address may; give the port with --log-upload-port.";
    if (!VLQ::isHostNameOrAddress(settings.host))
        return "Log Upload Host '" + settings.host + "' is not a host name or address";
    return std::nullopt;
}

bool isUsableIdentifier(const std::string& text)
{
    if (text.empty() || text == ".")
        return false;
    // Comparing a sanitized copy with the original refuses any text the sanitizer would change,
    // without this function having to know the sanitizer's rules.
    std::string sanitized = text;
    IoUtil::sanitizeFileName(sanitized);
    if (sanitized != text)
        return false;
    return std::all_of(text.begin(), text.end(), isGraphicAscii) && text.find_first_of("#?%") == std::string::npos;
}

std::optional<std::string> buildUploadUrl(const UploadSettings& settings, const std::string& siteKey,
                                          const std::string& guid, const std::string& diagnosticsId)
{
    // The host's syntax and the URI's bytes are not checked again here; only an empty host is
    // refused before the identifiers.
    if (settings.host.empty()) {
        LogUtil::logError(kLabel, "No upload host configured\n");
        return std::nullopt;
    }
    // The values are logged with control bytes escaped, so a refused identifier cannot break or
    // forge the log line.
    if (!isUsableIdentifier(siteKey) || !isUsableIdentifier(guid) || !isUsableIdentifier(diagnosticsId)) {
        LogUtil::logError(kLabel,
                          "Refusing to build an upload URL from unusable identifiers: site key '%s', GUID '%s', "
                          "diagnostics ID '%s'\n",
                          VLQ::escapeControlBytes(siteKey).c_str(), VLQ::escapeControlBytes(guid).c_str(),
                          VLQ::escapeControlBytes(diagnosticsId).c_str());
        return std::nullopt;
    }
    const std::string scheme = settings.tls ? "https" : "http";
    Url url;
    url.setScheme(scheme);
    url.setHost(Url::bracketHost(settings.host));
    url.setPort(settings.port);
    // The URI loses its outer slashes and each part is appended as its own segment; the "/" after
    // the diagnostics ID gives the final slash. With URI "/mpm/v1/upload", site key SITE, GUID G
    // and ID D42, the path becomes /mpm/v1/upload/SITE/G/D42/.
    url.appendPath(Url::trimSlashes(settings.uri));
    url.appendPath(siteKey);
    url.appendPath(guid);
    url.appendPath(diagnosticsId + "/");
    if (!url.isValid()) {
        LogUtil::logError(kLabel, "Cannot build an upload URL from scheme '%s', host '%s', port %u, URI '%s'\n",
                          scheme.c_str(), VLQ::escapeControlBytes(settings.host).c_str(),
                          static_cast<unsigned>(settings.port), VLQ::escapeControlBytes(settings.uri).c_str());
        return std::nullopt;
    }
    return url.toString();
}
