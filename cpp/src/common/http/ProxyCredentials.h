#pragma once
// The text to give libcurl as a proxy user name or password so that the
// proxy receives exactly the given bytes. libcurl before 8.7.0 URL-decodes
// CURLOPT_PROXYUSERNAME and CURLOPT_PROXYPASSWORD (so "a%41b" would reach the
// proxy as "aAb"); for those versions the text is URL-escaped first, for
// later ones it is handed over as it is.
#include <string>

namespace VLQ {

// The first libcurl version (in CURL_VERSION_NUM form, 0xXXYYZZ) that takes
// the proxy credentials as they are.
constexpr unsigned kProxyCredentialsVerbatimSince = 0x080700;

// The option text for libcurl of the given version number.
std::string proxyCredentialOption(const std::string& text, unsigned curlVersionNum);

// The option text for the libcurl this process runs with.
std::string proxyCredentialOption(const std::string& text);

} // namespace VLQ
