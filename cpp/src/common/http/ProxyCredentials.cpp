#include "ProxyCredentials.h"

#include <curl/curl.h>

#include "Url.h"

namespace VLQ {

std::string proxyCredentialOption(const std::string& text, unsigned curlVersionNum)
{
    if (curlVersionNum >= kProxyCredentialsVerbatimSince)
        return text;
    // Escaped here, decoded there: the proxy sees the bytes as given.
    return Url::escape(text);
}

std::string proxyCredentialOption(const std::string& text)
{
    // The library loaded at run time, which may differ from the headers built against.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return proxyCredentialOption(text, info != nullptr ? info->version_num : 0);
}

} // namespace VLQ
