/*
 * Implements Url as the owner of one CURLU handle. Every constructor goes through parse. Getters
 * go through getPart, which copies libcurl's allocated text and frees it, and setters go through
 * setPart, which does nothing without a handle. lastError_ holds only the constructor's parse
 * result; setters discard libcurl's return codes, so a refused setter leaves no error behind.
 * Copying duplicates the handle with curl_url_dup, and the destructor frees it. Static helpers
 * wrap libcurl's escape and unescape and compose https URLs from a host and a port.
 */
#include "Url.h"

#include <climits>
#include <cstdlib>

#include "ControlBytes.h"
#include "NetUtil.h"

namespace {

// libcurl's escape functions take int lengths.
bool fitsCurlLength(const std::string& text)
{
    // INT_MAX bounds the cast to int in escape and unescape; a longer text would not survive that
    // cast with its true length.
    return text.size() <= static_cast<size_t>(INT_MAX);
}

} // namespace

Url::Url(const char* text)
{
    parse(text);
}

Url::Url(const std::string& text)
{
    parse(text.c_str());
}

Url::Url(std::string_view text)
{
    // The copy adds the terminating zero that a string_view does not promise.
    const std::string copy(text);
    parse(copy.c_str());
}

Url::Url(const Url& other)
    : handle_(other.handle_ != nullptr ? curl_url_dup(other.handle_) : nullptr), lastError_(other.lastError_)
{
}

Url& Url::operator=(const Url& other)
{
    if (this != &other) {
        curl_url_cleanup(handle_);
        handle_ = other.handle_ != nullptr ? curl_url_dup(other.handle_) : nullptr;
    }
    return *this;
}

Url::~Url()
{
    curl_url_cleanup(handle_);
}

void Url::parse(const char* text)
{
    lastError_ = CURLUE_OK;
    handle_ = curl_url();
    if (handle_ == nullptr) {
        lastError_ = CURLUE_OUT_OF_MEMORY;
        return;
    }
    // A null or empty text keeps the fresh handle with no parts (the empty state) and leaves
    // lastError_ at CURLE_OK.
    if (text == nullptr || *text == '\0')
        return;
    const CURLUcode rc = curl_url_set(handle_, CURLUPART_URL, text, PARSE_FLAGS);
    // On refusal the handle is freed and nulled, so later getters return empty and setters do
    // nothing, while errorString reports rc.
    if (rc != CURLUE_OK) {
        lastError_ = rc;
        curl_url_cleanup(handle_);
        handle_ = nullptr;
    }
}

bool Url::isValid() const
{
    // Url() has a handle but no scheme or host, so it is not valid.
    return handle_ != nullptr && !getScheme().empty() && !getHost().empty();
}

bool Url::operator==(const Url& other) const
{
    // Comparison is by the full text libcurl prints, so two Urls written differently are equal
    // when libcurl prints them alike.
    return handle_ != nullptr && other.handle_ != nullptr && toString() == other.toString();
}

bool Url::operator!=(const Url& other) const
{
    return handle_ == nullptr || other.handle_ == nullptr || toString() != other.toString();
}

bool Url::sameHost(const Url& other) const
{
    // Two failed or two empty Urls both give empty hosts and so count as the same host.
    return getHost() == other.getHost();
}

std::string Url::getPart(CURLUPart part, unsigned flags) const
{
    if (handle_ == nullptr)
        return std::string();
    char* text = nullptr;
    std::string result;
    // text is freed whether or not the read worked; curl_free accepts null.
    if (curl_url_get(handle_, part, &text, flags) == CURLUE_OK && text != nullptr)
        result = text;
    curl_free(text);
    return result;
}

std::string Url::toString() const
{
    return getPart(CURLUPART_URL, 0);
}

std::string Url::getScheme() const
{
    return getPart(CURLUPART_SCHEME, 0);
}

std::string Url::getHost() const
{
    return getPart(CURLUPART_HOST, 0);
}

std::string Url::getUser() const
{
    return unescape(getPart(CURLUPART_USER, 0));
}

std::string Url::getPassword() const
{
    return unescape(getPart(CURLUPART_PASSWORD, 0));
}

unsigned Url::getPort() const
{
    return getPort(0);
}

unsigned Url::getPort(unsigned flags) const
{
    const std::string text = getPart(CURLUPART_PORT, flags);
    if (text.empty())
        return 0;
    char* end = nullptr;
    // Example: "8080" gives 8080, while "70000" (out of range) and "80x" (end stops before the
    // terminator) both give 0.
    const unsigned long port = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || port > 65535)
        return 0;
    return static_cast<unsigned>(port);
}

unsigned Url::getEffectivePort() const
{
    // CURLU_DEFAULT_PORT makes libcurl report the scheme's default when no port is set, e.g. 443
    // for https.
    return getPort(CURLU_DEFAULT_PORT);
}

std::string Url::errorString() const
{
    return curl_url_strerror(lastError_);
}

void Url::setPart(CURLUPart part, const char* value, unsigned flags)
{
    if (handle_ != nullptr)
        curl_url_set(handle_, part, value, flags);
}

void Url::setScheme(const std::string& scheme)
{
    // An empty scheme is ignored; CURLU_NON_SUPPORT_SCHEME lets a scheme libcurl cannot fetch be
    // set.
    if (!scheme.empty())
        setPart(CURLUPART_SCHEME, scheme.c_str(), CURLU_NON_SUPPORT_SCHEME);
}

void Url::setHost(const std::string& host)
{
    // libcurl (7.88 at least) keeps a host's "%" as it is and escapes it
    // again, in place, at every read of the whole URL ("%65" grows to
    // "%2565", "%252565", ...): such a host is left unset. A zone index in
    // brackets ("[fe80::1%25eth0]") is kept apart by libcurl and stays.
    const bool bracketed = !host.empty() && host.front() == '[';
    if (!host.empty() && (bracketed || host.find('%') == std::string::npos))
        setPart(CURLUPART_HOST, host.c_str(), 0);
}

void Url::setPort(unsigned port)
{
    // A null value makes curl_url_set clear the part, which is how 0 removes the port.
    if (port == 0)
        setPart(CURLUPART_PORT, nullptr, 0);
    else
        setPart(CURLUPART_PORT, std::to_string(port).c_str(), 0);
}

void Url::setCredentials(const std::string& user, const std::string& password)
{
    if (user.empty())
        return;
    // The user and password are percent-escaped here and decoded by getUser and getPassword, so a
    // ":" or "@" in them cannot split the authority.
    setPart(CURLUPART_USER, escape(user).c_str(), 0);
    if (!password.empty())
        setPart(CURLUPART_PASSWORD, escape(password).c_str(), 0);
}

void Url::stripCredentials()
{
    setPart(CURLUPART_PASSWORD, nullptr, 0);
    setPart(CURLUPART_USER, nullptr, 0);
}

void Url::stripToOrigin()
{
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_PATH,
                           CURLUPART_QUERY, CURLUPART_FRAGMENT})
        setPart(part, nullptr, 0);
}

std::string Url::appendPath(const std::string& segment)
{
    if (handle_ == nullptr)
        return std::string();
    char* current = nullptr;
    const CURLUcode got = curl_url_get(handle_, CURLUPART_PATH, &current, 0);
    if (got != CURLUE_OK || current == nullptr) {
        curl_free(current);
        return std::string();
    }
    std::string path(current);
    curl_free(current);
    // Example: path "/a" with segment "b" gives "/a/b"; path "/a/" gives "/a/b" too, without a
    // doubled slash.
    if (path.empty() || path.back() != '/')
        path += '/';
    path += segment;
    if (curl_url_set(handle_, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return std::string();
    return toString();
}

std::string Url::toMaskedString() const
{
    const std::string text = toString();
    const size_t at = text.find('@');
    if (getPassword().empty() || at == std::string::npos)
        return VLQ::escapeControlBytes(text);
    // The user is shown decoded, so it may hold any byte.
    return VLQ::escapeControlBytes(getScheme() + "://" + getUser() + ":" + PASSWORD_MASK + "@" + text.substr(at + 1));
}

std::string Url::escape(const std::string& text)
{
    if (!fitsCurlLength(text))
        return std::string();
    // The length is passed explicitly, so bytes after an embedded zero are escaped too.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr)
        return std::string();
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::string Url::unescape(const std::string& text)
{
    if (!fitsCurlLength(text))
        return std::string();
    int length = 0;
    char* plain = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (plain == nullptr)
        return std::string();
    // libcurl's length is used rather than the zero terminator, so a decoded %00 keeps its zero
    // byte and what follows.
    std::string result(plain, static_cast<size_t>(length));
    curl_free(plain);
    return result;
}

std::string Url::bracketHost(const std::string& host)
{
    // A bare IPv6 address (also one with an embedded IPv4 part) must be
    // bracketed to be a URL host; "name:port" is not an address and stays.
    if (host.find(':') != std::string::npos && NetUtil::isIpAddress(host.c_str()))
        return "[" + host + "]";
    return host;
}

Url Url::fromHttpsHost(const std::string& host, unsigned port, unsigned defaultPort)
{
    if (host.empty())
        return Url();
    const std::string urlHost = bracketHost(host);
    // A port equal to defaultPort, e.g. 443 with defaultPort 443, is left out so that the text
    // shows no port.
    const bool withPort = port != 0 && port != defaultPort;
    Url url;
    url.setScheme("https");
    url.setHost(urlHost);
    if (withPort)
        url.setPort(port);
    if (url.isValid())
        return url;

    // When composing part by part gave no valid Url (setHost leaves a host with "%" unset, for
    // instance), the text is built from the host as given and parsed. That gives either a parsed
    // Url or a failed one whose errorString tells why.
    std::string text = "https://" + host;
    if (withPort)
        text += ":" + std::to_string(port);
    return Url(text);
}

std::string Url::trimTrailingSlashes(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::string Url::trimSlashes(const std::string& text)
{
    // Example: "//a/b//" gives "a/b"; an empty text, or one of slashes only, gives empty.
    const size_t first = text.find_first_not_of('/');
    if (first == std::string::npos)
        return std::string();
    return trimTrailingSlashes(text.substr(first));
}
