// VLQ::CurlRequest: construction, the setters, the getters and libcurl's
// callbacks. Proxies are in CurlRequestProxy.cpp, the transfer in
// CurlRequestPerform.cpp.
#include "CurlRequest.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "ControlBytes.h"
#include "LogLine.h"
#include "LogStream.h"
#include "LogUtil.h"
#include "NetUtil.h"
#include "Url.h"

namespace VLQ {

namespace {

// libcurl option 333, switched off at construction. A libcurl that does not
// know it refuses it: logged once, and the request goes on.
constexpr CURLoption RESERVED_OPTION = static_cast<CURLoption>(333);

long httpVersionOf(const std::string& text)
{
    static const std::map<std::string, long> versions = {
        {"1.0", CURL_HTTP_VERSION_1_0},
        {"1.1", CURL_HTTP_VERSION_1_1},
        {"2.0", CURL_HTTP_VERSION_2_0},
        {"2tls", CURL_HTTP_VERSION_2TLS},
        {"2_prior_knowledge", CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE},
        {"last", CURL_HTTP_VERSION_LAST},
        {"none", CURL_HTTP_VERSION_NONE},
    };
    const auto found = versions.find(text);
    return found == versions.end() ? long{CURL_HTTP_VERSION_2TLS} : found->second;
}

long authMaskOf(const std::string& method)
{
    static const std::map<std::string, long> methods = {
        {"BASIC", 1L},      {"DIGEST", 2L},   {"NEGOTIATE", 4L},
        {"NTLM", 8L},       {"DIGEST_IE", 16L}, {"NTLM_WB", 32L},
        {"BEARER", 64L},    {"ANYSAFE", CurlRequest::AUTH_ANYSAFE}, {"ONLY", 0x80000000L},
    };
    const auto found = methods.find(method);
    return found == methods.end() ? CurlRequest::AUTH_ANY : found->second;
}

// "<name>: (<code>) <libcurl's text>", the shape of every refused-option line.
std::string refusal(const char* name, CURLcode code)
{
    return std::string(name) + " failed: (" + std::to_string(static_cast<int>(code)) + ") " +
           curl_easy_strerror(code);
}

// Runs a callback's work; an exception gives the callback's failure value
// (which ends the transfer where libcurl allows) after an ERR line, instead of
// unwinding through libcurl.
template <class Result, class Work>
Result guarded(const CurlRequest& request, const char* label, Result failure, Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::exception& e) {
        try {
            logLine(*request.getLogStream(), LogUtil::ERR, label, "exception in a libcurl callback: ", e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logLine(*request.getLogStream(), LogUtil::ERR, label, "unknown exception in a libcurl callback");
        } catch (...) {
        }
    }
    return failure;
}

// 127.0.0.0/8 (loopback), 0.0.0.0/8 (this host) or 169.254.0.0/16 (link-local).
bool isLocalIpv4(uint32_t ip)
{
    return (ip >> 24) == 127 || (ip >> 24) == 0 || (ip >> 16) == 0xA9FE;
}

// An address that reaches this machine or its link: loopback, link-local or
// unspecified, IPv4 also in its IPv6-mapped form.
bool isLocalAddress(const ACE_INET_Addr& address)
{
    if (address.get_type() == AF_INET)
        return isLocalIpv4(address.get_ip_address());
    if (address.get_type() != AF_INET6)
        return false;
    if (NetUtil::isLinkLocal(address))
        return true;
    const in6_addr& ip = static_cast<const sockaddr_in6*>(address.get_addr())->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&ip) || IN6_IS_ADDR_UNSPECIFIED(&ip))
        return true;
    if (!IN6_IS_ADDR_V4MAPPED(&ip))
        return false;
    const uint8_t* b = ip.s6_addr;
    return isLocalIpv4(uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15]);
}

} // namespace

// Sets every option up in a fixed order: URL, no progress callback, allowed redirect protocols,
// option 333, then the trace callbacks when asked for, then the body, header, TLS and error-buffer
// options. Without a handle the libcurl calls are skipped, but body_ is still set, so it is never
// null afterwards and appendBody and the getters may use it.
CurlRequest::CurlRequest(const std::string& url, Buffer body, Buffer sentHeaderTrace) : curl_(curl_easy_init())
{
    if (curl_ != nullptr) {
        setText(CURLOPT_URL, url);
        setLong(CURLOPT_NOPROGRESS, 1L);
        // Redirects are not followed; should a caller follow one, only to HTTP(S).
        setText(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // The result is checked here, unlike most options, so that a libcurl that refuses the
        // option only costs one DBG line.
        const CURLcode reserved = curl_easy_setopt(curl_, RESERVED_OPTION, 0L);
        if (reserved != CURLE_OK) {
            // The flag is static, so the line appears at most once per process, on the stream of
            // the first request that meets the refusal, not once per request.
            static std::once_flag once;
            std::call_once(once, [this, reserved] {
                logLine(*getLogStream(), LogUtil::DBG, "CurlRequest::CurlRequest",
                        refusal("curl_easy_setopt(333)", reserved), "; ignored");
            });
        }
        // The socket and preflight callbacks are registered only when a trace buffer is given, so
        // openSockets_, socketStats_ and tlsSessions_ stay empty for requests made without one.
        if (sentHeaderTrace) {
            setSentHeaderTrace(sentHeaderTrace);
            setPointer(CURLOPT_SOCKOPTDATA, this);
            curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, &CurlRequest::onSocketOpen);
            setPointer(CURLOPT_CLOSESOCKETDATA, this);
            curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETFUNCTION, &CurlRequest::onSocketClose);
            installPreflight();
        }
    }
    // A null body gets a private buffer, so the write callback always has somewhere to append.
    body_ = body ? body : std::make_shared<std::vector<char>>();
    if (curl_ == nullptr)
        return;
    setPointer(CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
    setPointer(CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
    // 1 and 2 are libcurl's values for full peer and host checks; setVerifyTls and setInsecure
    // change them later.
    setLong(CURLOPT_SSL_VERIFYPEER, 1L);
    setLong(CURLOPT_SSL_VERIFYHOST, 2L);
    setLong(CURLOPT_NOSIGNAL, 1L);
    // Emptied before libcurl is given the buffer, so getErrorBuffer reads an empty text before any
    // transfer has run.
    errorBuffer_[0] = '\0';
    setPointer(CURLOPT_ERRORBUFFER, errorBuffer_);
}

CurlRequest::~CurlRequest()
{
    // Set first so that onSocketClose, which curl_easy_cleanup may call, records nothing into a
    // request that is being destroyed.
    closing_ = true;
    if (headers_ != nullptr) {
        // The option is reset before the list is freed, so the handle never points at freed
        // memory, even for a moment; the same order holds for the MIME body.
        setPointer(CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers_);
        headers_ = nullptr;
    }
    if (mime_ != nullptr) {
        setPointer(CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime_);
        mime_ = nullptr;
    }
    // libcurl closes its connections here; the close callback sees closing_.
    if (curl_ != nullptr)
        curl_easy_cleanup(curl_);
    // resolveList_ is a member, so it is freed only after this body ends, once the handle that
    // used it is already gone.
    curl_ = nullptr;
}

void CurlRequest::setUrl(const std::string& url, Buffer body, Buffer sentHeaderTrace)
{
    if (curl_ == nullptr)
        return;
    setText(CURLOPT_URL, url);
    // A given trace replaces the old one; otherwise a trace the caller also holds is swapped for a
    // fresh one, leaving the caller's copy as it is, and a trace held only here is cleared in
    // place.
    if (sentHeaderTrace)
        sentHeaders_ = sentHeaderTrace;
    else if (sentHeaders_ && sentHeaders_.use_count() > 1)
        sentHeaders_ = std::make_shared<std::vector<char>>();
    else if (sentHeaders_)
        sentHeaders_->clear();
    if (body)
        body_ = body;
    else if (body_.use_count() > 1)
        body_ = std::make_shared<std::vector<char>>();
    // Clears each per-transfer result, so the getters report nothing from the previous URL until
    // the next perform.
    bytesReceived_ = 0;
    truncated_ = false;
    headerText_.clear();
    result_ = CURLE_OK;
    responseCode_ = 0;
    connectCode_ = 0;
    peerRefused_ = false;
    refusedPeerAddress_.clear();
}

// The three plain setters ignore libcurl's result; a refused option simply keeps libcurl's earlier
// value.
void CurlRequest::setLong(CURLoption option, long value)
{
    if (curl_ != nullptr)
        curl_easy_setopt(curl_, option, value);
}

void CurlRequest::setText(CURLoption option, const char* value)
{
    if (curl_ != nullptr)
        curl_easy_setopt(curl_, option, value);
}

void CurlRequest::setPointer(CURLoption option, void* value)
{
    if (curl_ != nullptr)
        curl_easy_setopt(curl_, option, value);
}

void CurlRequest::setTextLogged(const char* label, CURLoption option, const char* name, const char* value)
{
    if (curl_ == nullptr)
        return;
    // The value is handed on as is, null included, so a null pointer clears the option back to
    // libcurl's default.
    const CURLcode code = curl_easy_setopt(curl_, option, value);
    if (code != CURLE_OK)
        logLine(*getLogStream(), LogUtil::WRN, label,
                refusal((std::string("curl_easy_setopt(") + name + ")").c_str(), code), "; ignored");
}

void CurlRequest::installPreflight()
{
    setPointer(CURLOPT_PREREQDATA, this);
    // Registering the function again is harmless, so the constructor and setRefuseLocalPeers may
    // both call this.
    if (curl_ != nullptr)
        curl_easy_setopt(curl_, CURLOPT_PREREQFUNCTION, &CurlRequest::preflight);
}

void CurlRequest::setHttpVersion(const std::string& version)
{
    // An empty text leaves the current version; any unknown text, such as "2", becomes
    // CURL_HTTP_VERSION_2TLS through httpVersionOf.
    if (!version.empty())
        setLong(CURLOPT_HTTP_VERSION, httpVersionOf(version));
}

void CurlRequest::setCustomRequest(const std::string& method)
{
    if (!method.empty())
        setText(CURLOPT_CUSTOMREQUEST, method);
}

void CurlRequest::setHeaders(const std::list<std::string>& lines)
{
    if (curl_ == nullptr)
        return;
    // The old list is unset and freed before the new one is built, so the handle never holds a
    // freed list.
    if (headers_ != nullptr) {
        setPointer(CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers_);
        headers_ = nullptr;
    }
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        // curl_slist_append returns null when it runs out of memory; the list built so far is
        // dropped, so the request goes out with libcurl's own headers only.
        if (grown == nullptr) {
            // Out of memory: no partial header set.
            curl_slist_free_all(headers_);
            headers_ = nullptr;
            break;
        }
        headers_ = grown;
    }
    // The list is kept in headers_ because libcurl uses it without copying it, until the option is
    // changed or the destructor frees it.
    setPointer(CURLOPT_HTTPHEADER, headers_);
}

void CurlRequest::setPostData(const std::string& data)
{
    if (curl_ == nullptr || data.empty())
        return;
    // The copy lives in the request because CURLOPT_POSTFIELDS is not copied by libcurl; giving an
    // explicit size makes libcurl send embedded NUL bytes instead of stopping at the first one.
    postData_ = data;
    setLong(CURLOPT_POSTFIELDSIZE, static_cast<long>(postData_.size()));
    setPointer(CURLOPT_POSTFIELDS, postData_.data());
}

void CurlRequest::addMimePart(const std::string& name, const std::string& data)
{
    // The parts are only recorded here; buildMimePost turns them into libcurl's MIME body, which
    // is why these calls work without a handle.
    mimeParts_.push_back(MimePart{name, data, std::string()});
}

void CurlRequest::addMimeFile(const std::string& name, const std::filesystem::path& path, const std::string& fileName)
{
    mimeParts_.push_back(MimePart{name, path, fileName});
}

void CurlRequest::addMimeDescriptor(const std::string& name, int fd, uint64_t size, const std::string& fileName)
{
    mimeParts_.push_back(MimePart{name, MimeDescriptor{fd, size}, fileName});
}

void CurlRequest::setTimeout(const ACE_Time_Value& limit)
{
    // Worked example: 1 s and 500 µs gives 1000 + (500 + 999) / 1000 = 1001 ms, and 500 µs alone
    // gives 1 ms instead of 0, which would mean no limit.
    if (limit < ACE_Time_Value::zero)
        return;
    // Milliseconds rounded up: a limit under a second must stay a limit.
    setTimeoutMs(static_cast<long>(limit.sec()) * 1000L + (static_cast<long>(limit.usec()) + 999L) / 1000L);
}

void CurlRequest::setTimeoutMs(long milliseconds)
{
    if (milliseconds >= 0) {
        // The limit is also kept in timeoutMs_, besides being handed to libcurl.
        timeoutMs_ = milliseconds;
        setLong(CURLOPT_TIMEOUT_MS, milliseconds);
    }
}

void CurlRequest::setDeadline(const ACE_Time_Value& deadline)
{
    deadline_ = deadline;
}

void CurlRequest::setAgainPause(Pause pause)
{
    againPause_ = std::move(pause);
}

void CurlRequest::setConnectTimeout(long seconds)
{
    // Worked example: 3000000 seconds is sent as 2147483, so libcurl does not refuse it and fall
    // back to its own default.
    if (seconds >= 0)
        setLong(CURLOPT_CONNECTTIMEOUT, std::min(seconds, kMaxConnectTimeout));
}

void CurlRequest::setNoBody(bool noBody)
{
    setLong(CURLOPT_NOBODY, noBody ? 1L : 0L);
}

void CurlRequest::setFileTime(bool fileTime)
{
    setLong(CURLOPT_FILETIME, fileTime ? 1L : 0L);
}

void CurlRequest::setVerbose(bool verbose)
{
    setLong(CURLOPT_VERBOSE, verbose ? 1L : 0L);
}

void CurlRequest::setMaxRecvSpeed(int64_t bytesPerSecond)
{
    // Set directly because this option takes a curl_off_t, which setLong cannot pass.
    if (curl_ != nullptr)
        curl_easy_setopt(curl_, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(bytesPerSecond));
}

void CurlRequest::setUploadBufferSize(long bytes)
{
    setLong(CURLOPT_UPLOAD_BUFFERSIZE, bytes);
}

void CurlRequest::setAcceptEncoding(const std::string& encodings)
{
    setText(CURLOPT_ACCEPT_ENCODING, encodings);
}

void CurlRequest::setMaxBodySize(long limit, BodyOverflow overflow)
{
    maxBodySize_ = limit;
    bodyOverflow_ = overflow;
}

void CurlRequest::setUserAgent(const std::string& agent)
{
    if (!agent.empty())
        setText(CURLOPT_USERAGENT, agent);
}

void CurlRequest::setAuth(const std::string& user, const std::string& password, const std::string& method)
{
    // If either text is empty, nothing changes, and any credentials set earlier stay in force.
    if (user.empty() || password.empty())
        return;
    // authMaskOf maps each listed name to its bit; any other text, the empty one included, gives
    // AUTH_ANY.
    setLong(CURLOPT_HTTPAUTH, authMaskOf(method));
    setText(CURLOPT_USERPWD, user + ":" + password);
}

void CurlRequest::setInterface(const std::string& interfaceName, const std::string& hostAddress)
{
    if (interfaceName.empty() && hostAddress.empty()) {
        // No binding at all: libcurl would try to bind to a device named "".
        setText(CURLOPT_INTERFACE, nullptr);
        return;
    }
    std::string text;
    if (hostAddress.empty())
        text = "if!" + interfaceName;
    else if (interfaceName.empty())
        text = hostAddress;
    else
        text = "ifhost!" + interfaceName + "!" + hostAddress;
    setText(CURLOPT_INTERFACE, text);
}

void CurlRequest::setLocalPort(uint16_t port)
{
    setLong(CURLOPT_LOCALPORT, static_cast<long>(port));
}

void CurlRequest::setLocalPortRange(uint16_t count)
{
    setLong(CURLOPT_LOCALPORTRANGE, static_cast<long>(count));
}

void CurlRequest::setDnsServers(const std::string& servers)
{
    setTextLogged("CurlRequest::setDnsServers", CURLOPT_DNS_SERVERS, "CURLOPT_DNS_SERVERS", servers.empty() ? nullptr : servers.c_str());
}

void CurlRequest::setDnsInterface(const std::string& interfaceName)
{
    setTextLogged("CurlRequest::setDnsInterface", CURLOPT_DNS_INTERFACE, "CURLOPT_DNS_INTERFACE",
                  interfaceName.empty() ? nullptr : interfaceName.c_str());
}

void CurlRequest::setResolutionOverride(const std::string& host, uint16_t port,
                                        const std::vector<ACE_INET_Addr>& addresses)
{
    std::string entry = host + ":" + std::to_string(port) + ":";
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0)
            entry += ",";
        entry += NetUtil::hostOf(addresses[i]);
    }
    // When the list already exists, append returns the same head. release() hands ownership over
    // first, so that reset does not free a list that is still in use. If the append fails, the old
    // list is kept, and the new entry is lost but still logged.
    if (curl_slist* grown = curl_slist_append(resolveList_.get(), entry.c_str())) {
        (void)resolveList_.release();
        resolveList_.reset(grown);
    }
    VLQ::LogStream& log = *getLogStream();
    logLine(log, LogUtil::DBG, "CurlRequest::setResolutionOverride", entry);
    // Also without a handle, so that the refusal is logged.
    const CURLcode code = curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolveList_.get());
    if (code != CURLE_OK)
        logLine(log, LogUtil::ERR, "CurlRequest::setResolutionOverride",
                "curl_easy_setopt(CURLOPT_RESOLVE) failed: (", static_cast<int>(code), ") ", curl_easy_strerror(code));
}

void CurlRequest::setCipherList(const std::string& ciphers)
{
    setText(CURLOPT_SSL_CIPHER_LIST, ciphers);
    setText(CURLOPT_PROXY_SSL_CIPHER_LIST, ciphers);
}

void CurlRequest::setVerifyTls(bool verify)
{
    // Unlike setInsecure, this also covers the proxy and uses 1 for the host check.
    const long value = verify ? 1L : 0L;
    setLong(CURLOPT_SSL_VERIFYHOST, value);
    setLong(CURLOPT_SSL_VERIFYPEER, value);
    setLong(CURLOPT_PROXY_SSL_VERIFYHOST, value);
    setLong(CURLOPT_PROXY_SSL_VERIFYPEER, value);
}

void CurlRequest::setInsecure(bool insecure)
{
    setLong(CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
    setLong(CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
}

void CurlRequest::setRefuseLocalPeers(bool refuse)
{
    refuseLocalPeers_ = refuse;
    // Turning the refusal off leaves the preflight installed, and it then only records TLS
    // sessions.
    if (refuse)
        installPreflight();
}

void CurlRequest::setSentHeaderTrace(Buffer trace)
{
    if (curl_ == nullptr)
        return;
    sentHeaders_ = trace ? trace : std::make_shared<std::vector<char>>();
    setPointer(CURLOPT_DEBUGDATA, this);
    // libcurl calls the debug function only in verbose mode, so the trace stays empty unless
    // setVerbose(true) is also called.
    curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CurlRequest::onDebug);
}

std::string CurlRequest::getResponseBody() const
{
    return body_ ? std::string(body_->begin(), body_->end()) : std::string();
}

std::string CurlRequest::getErrorBuffer() const
{
    // The bytes are escaped so that a line quoting libcurl's text stays a single line.
    return curl_ == nullptr ? std::string("uninitialized") : escapeControlBytes(errorBuffer_);
}

bool CurlRequest::isConnectError() const
{
    return result_ == CURLE_COULDNT_RESOLVE_HOST || result_ == CURLE_COULDNT_CONNECT;
}

bool CurlRequest::isTlsError() const
{
    switch (result_) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

bool CurlRequest::reachedServer() const
{
    // Relies on libcurl's numbering of CURLcode: resolve and connect failures come before
    // CURLE_WEIRD_SERVER_REPLY, while a timeout or a write error comes after it and counts as
    // having reached the server.
    return result_ == CURLE_OK || result_ > CURLE_WEIRD_SERVER_REPLY;
}

std::string CurlRequest::getInfoString(CURLINFO info) const
{
    char* text = nullptr;
    if (curl_ == nullptr || curl_easy_getinfo(curl_, info, &text) != CURLE_OK || text == nullptr)
        return std::string();
    // The text is copied because the pointer belongs to the handle and changes with the next
    // transfer.
    return text;
}

int64_t CurlRequest::getInfoLong(CURLINFO info) const
{
    long value = 0;
    if (curl_ == nullptr || curl_easy_getinfo(curl_, info, &value) != CURLE_OK)
        return -1;
    return value;
}

int64_t CurlRequest::getInfoOffT(CURLINFO info) const
{
    curl_off_t value = 0;
    if (curl_ == nullptr || curl_easy_getinfo(curl_, info, &value) != CURLE_OK)
        return -1;
    return value;
}

double CurlRequest::getInfoDouble(CURLINFO info) const
{
    double value = 0;
    if (curl_ == nullptr || curl_easy_getinfo(curl_, info, &value) != CURLE_OK)
        return 0;
    return value;
}

std::string CurlRequest::getVersionString()
{
    // age tells which fields this libcurl fills in, so each newer field is read only once age
    // shows it exists.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_ELEVENTH);
    if (info == nullptr)
        return std::string();
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    std::string result = "libcurl/" + text(info->version) + " " + text(info->ssl_version);
    // A zero version number means libcurl was built without nghttp2.
    if (info->age >= CURLVERSION_SIXTH && info->nghttp2_ver_num != 0)
        result += " nghttp2/" + text(info->nghttp2_version);
    if ((info->features & CURL_VERSION_LIBZ) != 0)
        result += " zlib/" + text(info->libz_version);
    if (info->age >= CURLVERSION_FIFTH && (info->features & CURL_VERSION_BROTLI) != 0)
        result += " brotli/" + text(info->brotli_version);
    if (info->age >= CURLVERSION_EIGHTH && (info->features & CURL_VERSION_ZSTD) != 0)
        result += " zstd/" + text(info->zstd_version);
    static const std::pair<int, const char*> features[] = {
        {CURL_VERSION_IPV6, "ipv6"},         {CURL_VERSION_SSL, "ssl"},   {CURL_VERSION_HTTPS_PROXY, "https-proxy"},
        {CURL_VERSION_HTTP2, "http2"},       {CURL_VERSION_HTTP3, "http3"},
    };
    result += " features=";
    bool first = true;
    for (const auto& [bit, name] : features) {
        if ((info->features & bit) == 0)
            continue;
        result += first ? "" : ",";
        result += name;
        first = false;
    }
    return result;
}

std::shared_ptr<LogStream> CurlRequest::getLogStream() const
{
    // The stream lent by setLogStreamPtr lives only while the caller holds the returned pointer;
    // once it is gone, the lock fails and the thread's own stream is used.
    if (std::shared_ptr<LogStream> lent = logStream_.lock())
        return lent;
    return LogStream::threadInstancePtr();
}

std::list<TCPInfo> CurlRequest::getSocketStats(LogStream& log) const
{
    // The closed sockets' figures come first, in closing order; each still-open socket is read at
    // the time of this call.
    std::list<TCPInfo> stats = socketStats_;
    for (const int socket : openSockets_)
        stats.emplace_back(socket, true, log);
    return stats;
}

size_t CurlRequest::appendBody(const char* data, size_t length)
{
    // 0 or a negative limit keeps every byte and reports all of it as taken.
    if (maxBodySize_ <= 0) {
        body_->insert(body_->end(), data, data + length);
        return length;
    }
    // Worked example: limit 10, 8 bytes held, a 5-byte chunk: room 2, take 2, truncated_ set. Drop
    // reports 5 so the transfer goes on, while Fail reports 2 and libcurl ends the transfer.
    const int64_t room = static_cast<int64_t>(maxBodySize_) - static_cast<int64_t>(body_->size());
    const size_t take = room > 0 ? std::min(static_cast<size_t>(room), length) : 0;
    if (take < length)
        truncated_ = true;
    body_->insert(body_->end(), data, data + take);
    return bodyOverflow_ == BodyOverflow::Fail ? take : length;
}

size_t CurlRequest::onBody(char* data, size_t size, size_t count, void* request)
{
    auto& self = *static_cast<CurlRequest*>(request);
    const size_t length = size * count;
    // A short count makes libcurl end the transfer with a write error.
    return guarded(self, "CurlRequest::onBody", size_t{0}, [&] {
        // Counts every byte received, including bytes dropped beyond the limit.
        self.bytesReceived_ += static_cast<int64_t>(length);
        return self.appendBody(data, length);
    });
}

size_t CurlRequest::onHeader(char* data, size_t size, size_t count, void* request)
{
    auto& self = *static_cast<CurlRequest*>(request);
    const size_t length = size * count;
    return guarded(self, "CurlRequest::onHeader", size_t{0}, [&] {
        // Each header line of each answer, interim ones included, is appended as it arrives.
        self.headerText_.append(data, length);
        return length;
    });
}

int CurlRequest::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* request)
{
    auto& self = *static_cast<CurlRequest*>(request);
    // The debug callback cannot end a transfer: a failure only loses trace bytes.
    return guarded(self, "CurlRequest::onDebug", 0, [&] {
        // Only the outgoing header data is kept; other debug kinds, such as incoming data and
        // libcurl's text, are ignored.
        if (type == CURLINFO_HEADER_OUT && size > 0 && self.sentHeaders_)
            self.sentHeaders_->insert(self.sentHeaders_->end(), data, data + size);
        return 0;
    });
}

int CurlRequest::onSocketOpen(void* request, curl_socket_t socket, curlsocktype purpose)
{
    auto& self = *static_cast<CurlRequest*>(request);
    // Only sockets for real connections are tracked; any other purpose passes through unrecorded.
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    // A throw here returns CURL_SOCKOPT_ERROR, so libcurl gives up on that connection rather than
    // running it untracked.
    return guarded(self, "CurlRequest::onSocketOpen", int{CURL_SOCKOPT_ERROR}, [&] {
        noteConnectionSocket(socket, *self.getLogStream());
        self.openSockets_.insert(socket);
        return int{CURL_SOCKOPT_OK};
    });
}

int CurlRequest::onSocketClose(void* request, curl_socket_t socket)
{
    auto& self = *static_cast<CurlRequest*>(request);
    guarded(self, "CurlRequest::onSocketClose", 0, [&] {
        // The figures are read while the socket is still open.
        if (!self.closing_ && self.openSockets_.erase(socket) > 0)
            self.socketStats_.emplace_back(socket, false, *self.getLogStream());
        return 0;
    });
    // libcurl leaves the closing to this callback, whatever happened above.
    close(socket);
    return 0;
}

// libcurl calls this once a connection is made and before the request is sent, with the peer's
// address as text.
int CurlRequest::preflight(void* request, char* peerAddress, char*, int, int)
{
    auto& self = *static_cast<CurlRequest*>(request);
    // If an exception is thrown, the transfer is aborted rather than allowed to go on unchecked.
    return guarded(self, "CurlRequest::preflight", int{CURL_PREREQFUNC_ABORT}, [&] {
        if (peerAddress != nullptr && self.refuseLocalPeers_ && self.refusesPeer(peerAddress))
            return int{CURL_PREREQFUNC_ABORT};
        self.recordTlsSession(*self.getLogStream());
        return int{CURL_PREREQFUNC_OK};
    });
}

bool CurlRequest::refusesPeer(const char* peerAddress)
{
    // A text that NetUtil cannot parse counts as not local, so it is not refused.
    if (!isLocalAddress(NetUtil::addrFromString(peerAddress)))
        return false;
    peerRefused_ = true;
    refusedPeerAddress_ = peerAddress;
    logLine(*getLogStream(), LogUtil::ERR, "CurlRequest::preflight", "aborting request: peer address ", peerAddress,
            " is link-local or loopback");
    return true;
}

void CurlRequest::recordTlsSession(LogStream& log)
{
    curl_tlssessioninfo* session = nullptr;
    const CURLcode code = curl_easy_getinfo(curl_, CURLINFO_TLS_SSL_PTR, &session);
    if (code != CURLE_OK) {
        logLine(log, LogUtil::ERR, "CurlRequest::preflight", "curl_easy_getinfo(CURLINFO_TLS_SSL_PTR) failed: (",
                static_cast<int>(code), ") ", curl_easy_strerror(code));
        return;
    }
    // Plain HTTP has no TLS session.
    if (session == nullptr || session->backend != CURLSSLBACKEND_OPENSSL || session->internals == nullptr)
        return;
    const std::string host = Url(getInfoString(CURLINFO_EFFECTIVE_URL)).getHost();
    const bool known = std::any_of(tlsSessions_.begin(), tlsSessions_.end(),
                                   [&host](const TlsSessionInfo& info) { return info.host == host; });
    // One record per host: a reused connection, or a later attempt to the same host, adds nothing.
    if (known)
        return;
    const TlsSessionInfo& info = tlsSessions_.emplace_back(host, static_cast<SSL*>(session->internals), log);
    logLine(log, LogUtil::DBG, "CurlRequest::preflight", "negotiated ", info.version, " to ", host,
            " (cipher=", info.cipher, ")");
}

} // namespace VLQ
