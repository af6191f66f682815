#pragma once
// The upload URL "<scheme>://<host>:<port>/<uri>/<site key>/<mp guid>/<diagnostics id>/"
// and the test that a text may stand as one segment of it (or as the name an
// archive is stored under).
#include <optional>
#include <string>

#include "UploadSettings.h"

// Not empty; unchanged by IoUtil::sanitizeFileName (no path separators,
// wildcards, quotes, ":", "|", blanks, line ends, ".." or "__"); only
// graphic ASCII bytes (33 to 126); no "#", "?" or "%" (which would cut or
// re-encode the path the server sees); and not ".".
bool isUsableIdentifier(const std::string& text);

// Why the configured target cannot make an upload URL that the server sees
// as configured; none when it can. The URI may hold no "#", "?" or "%" (the
// server would see a shorter path, a query, or other bytes), no whitespace,
// no control byte and no "." or ".." segment (resolved away before it is
// sent); the host may hold ":" only as an IPv6 address (a host ending in ":"
// and digits is told that the port has an option of its own), and must pass
// VLQ::isHostNameOrAddress.
std::optional<std::string> uploadTargetProblem(const UploadSettings& settings);

// The URL, with the port always written and a trailing "/" (a bare IPv6
// host is bracketed); none, after one
// ERR line labelled "buildUploadUrl", when the host is empty, an identifier
// is unusable, or scheme and host do not make a URL.
std::optional<std::string> buildUploadUrl(const UploadSettings& settings, const std::string& siteKey,
                                          const std::string& guid, const std::string& diagnosticsId);
