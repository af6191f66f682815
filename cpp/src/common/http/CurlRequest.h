#pragma once
// VLQ::CurlRequest: one HTTP(S) request over one libcurl easy handle that the
// request owns. Set it up with the setters, run it with perform(), read the
// outcome with the getters; setUrl() reuses it (and libcurl's connection
// cache) for another URL.
//
// Promises:
// - Nothing throws: a failed transfer makes perform() return false and log
//   why on the caller's stream; getSummary(), getResultCode(),
//   getResponseCode() and getErrorBuffer() tell the rest, libcurl's error
//   text with its control bytes escaped (VLQ::escapeControlBytes): it quotes
//   names as given, and a line that shows it must stay one. Redirects are
//   reported, never followed. Peer and host are verified against libcurl's
//   default CA store unless a caller turns that off.
// - Without a handle (libcurl could not make one) every setter is harmless,
//   getters give their empty values and perform() returns false.
// - Proxies: setProxies() takes the proxy to use and the fallbacks to try in
//   order after a failed attempt (an empty Proxy in the list means direct). An
//   empty list makes the request go direct, whatever the proxy environment
//   variables say; until a proxy setter runs, libcurl's own defaults apply.
//   Credentials are set or cleared with each proxy, never carried over, and
//   reach the proxy exactly as given, whatever the libcurl version.
// - perform(expected, log) lends `log` to every callback for the duration of
//   the call (the caller keeps owning it); outside a perform, callbacks and
//   setters log to the calling thread's own stream.
// - A request belongs to one thread at a time; libcurl runs its callbacks on
//   the thread that calls perform(), without signals.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <ace/INET_Addr.h>
#include <ace/Time_Value.h>
#include <curl/curl.h>

#include "MimePart.h"
#include "Proxy.h"
#include "TCPInfo.h"
#include "TlsSessionInfo.h"

namespace VLQ {

class LogStream;

class CurlRequest {
public:
    using Buffer = std::shared_ptr<std::vector<char>>;
    // What becomes of answer bytes beyond the body size limit: dropped while
    // the transfer goes on, or the end of the transfer as a failure.
    enum class BodyOverflow { Drop, Fail };

    // Every authentication method but two (CURLOPT_PROXYAUTH, "any" for
    // setAuth): libcurl picks the best the peer offers.
    static constexpr long AUTH_ANY = 0xFFFFFEEFL;
    static constexpr long AUTH_ANYSAFE = 0xFFFFFEEEL;
    // How often perform() repeats an attempt on libcurl's "again" result,
    // one second apart, before judging it a failure.
    static constexpr int AGAIN_REPEATS = 3;
    // How perform() waits out the time before such a repeat.
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // The longest connect timeout libcurl takes, in seconds: it keeps it in
    // milliseconds within an int and refuses more (keeping its own default).
    static constexpr long kMaxConnectTimeout = 2147483;

    // A null body means a buffer of the request's own; a given one is shared,
    // so the caller reads the body through it. A trace buffer switches on the
    // sent-header trace (filled in verbose mode) and the connection records
    // (getSocketStats, the TLS session lines).
    explicit CurlRequest(const std::string& url, Buffer body = nullptr, Buffer sentHeaderTrace = nullptr);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;
    CurlRequest(CurlRequest&&) = delete;
    CurlRequest& operator=(CurlRequest&&) = delete;

    // Another URL with the same settings (headers, body, proxies, timeouts,
    // parts). A null buffer keeps a buffer held only here (the trace is
    // cleared) and replaces one the caller also holds by a fresh one. The
    // results of the last perform are reset.
    void setUrl(const std::string& url, Buffer body = nullptr, Buffer sentHeaderTrace = nullptr);

    // "1.0", "1.1", "2.0", "2tls", "2_prior_knowledge", "last", "none"; any
    // other text asks for HTTP/2 over TLS; the empty text changes nothing.
    void setHttpVersion(const std::string& version);
    // A method other than the one libcurl derives; empty: nothing.
    void setCustomRequest(const std::string& method);
    // Replaces all custom header lines ("Name: value", no line end); an empty
    // list leaves libcurl's own headers only.
    void setHeaders(const std::list<std::string>& lines);
    // The POST body (copied, NUL bytes included); empty: nothing changes.
    void setPostData(const std::string& data);
    // Multipart parts, sent in the order added (allowed without a handle).
    void addMimePart(const std::string& name, const std::string& data);
    // An empty file name sends the path's last component.
    void addMimeFile(const std::string& name, const std::filesystem::path& path, const std::string& fileName);
    // The first `size` bytes of an open regular file, read from offset 0 (see
    // MimeDescriptor and DescriptorReader): a file that ends early fails the
    // transfer at once. Sent as application/octet-stream.
    void addMimeDescriptor(const std::string& name, int fd, uint64_t size, const std::string& fileName);

    // The whole transfer's limit; 0 means none. A limit under a millisecond is
    // rounded up to one, never dropped; a negative one is ignored.
    void setTimeout(const ACE_Time_Value& limit);
    // Milliseconds, 0 means none; negative: ignored.
    void setTimeoutMs(long milliseconds);
    // An absolute time that every attempt of perform shares: each attempt
    // (the first and every fallback proxy) gets at most the time left (the
    // first one a millisecond once it has passed), and no fallback is tried
    // once it has passed. Zero: none (each attempt has the whole limit of
    // setTimeout).
    void setDeadline(const ACE_Time_Value& deadline);
    // Replaces the calling thread's sleep before a repeat on "again" (empty:
    // that sleep), so that tests need not wait out the real seconds.
    void setAgainPause(Pause pause);
    // Seconds for the connection phase, at most kMaxConnectTimeout (a longer
    // one is used as that); negative: ignored.
    void setConnectTimeout(long seconds);
    void setNoBody(bool noBody);
    void setFileTime(bool fileTime);
    void setVerbose(bool verbose);
    void setMaxRecvSpeed(int64_t bytesPerSecond);
    // The size of the blocks in which libcurl reads what it uploads.
    void setUploadBufferSize(long bytes);
    // Also the empty text (every encoding libcurl supports).
    void setAcceptEncoding(const std::string& encodings);
    // At most `limit` body bytes are kept; 0 or negative: unlimited. Beyond
    // it, Drop drops the rest while the transfer goes on; Fail ends the
    // transfer at once (libcurl's write error, 23). Either way isTruncated()
    // tells it. Allowed without a handle.
    void setMaxBodySize(long limit, BodyOverflow overflow = BodyOverflow::Drop);
    void setUserAgent(const std::string& agent);
    // Only with user and password: "BASIC", "DIGEST", "NEGOTIATE", "NTLM",
    // "DIGEST_IE", "NTLM_WB", "BEARER", "ANYSAFE", "ONLY", other texts any.
    void setAuth(const std::string& user, const std::string& password, const std::string& method);
    // The interface and/or local host address to send from.
    void setInterface(const std::string& interfaceName, const std::string& hostAddress);
    void setLocalPort(uint16_t port);
    void setLocalPortRange(uint16_t count);
    // The resolver's servers and interface (empty: libcurl's default). A
    // libcurl built without that resolver refuses them: logged, no effect.
    void setDnsServers(const std::string& servers);
    void setDnsInterface(const std::string& interfaceName);
    // host:port resolves to these addresses; entries accumulate.
    void setResolutionOverride(const std::string& host, uint16_t port, const std::vector<ACE_INET_Addr>& addresses);
    // For the server and an HTTPS proxy alike.
    void setCipherList(const std::string& ciphers);
    // Peer and host checks of server and proxy on or off.
    void setVerifyTls(bool verify);
    void setInsecure(bool insecure);
    // Refuse, before anything is sent, a peer on a loopback, link-local or
    // unspecified address (also in IPv4-mapped form).
    void setRefuseLocalPeers(bool refuse);
    // The given buffer, or a fresh one when null, receives the header bytes
    // sent (in verbose mode). It may hold credentials: never log it.
    void setSentHeaderTrace(Buffer trace);

    // Proxies (see the top): the first is applied, the rest are fallbacks.
    void setProxies(const std::vector<Proxy>& proxies);
    // Replaces the current proxy only; the empty Proxy means direct.
    void setProxy(const Proxy& proxy);
    // "http", "http_1_0", "https", "socks4", "socks5", "socks4a",
    // "socks5_hostname"; SOCKS types turn the CONNECT tunnel off for the next
    // setProxyUrl. Other texts change nothing.
    void setProxyType(const std::string& type);
    // A proxy URL or host text (one trailing "/" dropped); empty: clearProxy.
    void setProxyUrl(const std::string& text);
    // No proxy at all, not even one from the environment.
    void clearProxy();
    // Set when not empty; the proxy receives the text as given.
    void setProxyUsername(const std::string& username);
    void setProxyPassword(const std::string& password);
    void setProxyAuthAny();

    // Runs the transfer, moving on to the next fallback proxy after a failure
    // at the transport or proxy level (never after an answer). expectedCode 0
    // accepts 200, 201, 204, 301, 302, 303, 307, 308 and 404; any other value
    // is the one code that counts.
    bool perform(long expectedCode, LogStream& log);
    // Lends the stream to the callbacks until the returned pointer is gone.
    std::shared_ptr<LogStream> setLogStreamPtr(LogStream& log);
    // Builds and sets the multipart body from the parts; false after an ERR
    // line, with libcurl's code in getResultCode().
    bool buildMimePost(LogStream& log);
    // Request body bytes that libcurl handed to the connection in the last
    // attempt, and the size of that body (-1 when unknown or no handle).
    int64_t getBodyBytesSent() const { return getInfoOffT(CURLINFO_SIZE_UPLOAD_T); }
    int64_t getBodySize() const { return getInfoOffT(CURLINFO_CONTENT_LENGTH_UPLOAD_T); }
    // "" before any result; "HTTP <code>" for an answer; otherwise libcurl's
    // error text, "(<code>)", ": " and getErrorBuffer(), then the HTTP and
    // proxy CONNECT codes of the last attempt.
    std::string getSummary() const;

    // The status of the final answer; 0 when none came (an interim 1xx such
    // as "100 Continue" is no answer).
    long getResponseCode() const { return responseCode_; }
    CURLcode getResultCode() const { return result_; }
    std::string getResponseBody() const;
    Buffer getBodyBuffer() const { return body_; }
    Buffer getSentHeaderTrace() const { return sentHeaders_; }
    std::string getHeaderText() const { return headerText_; }
    // libcurl's error text of the last attempt, escaped; "uninitialized"
    // without a handle.
    std::string getErrorBuffer() const;
    long getMaxBodySize() const { return maxBodySize_; }
    bool isTruncated() const { return truncated_; }
    bool isPeerRefused() const { return peerRefused_; }
    std::string getRefusedPeerAddress() const { return refusedPeerAddress_; }
    // The current proxy with its password masked (Url::toMaskedString); ""
    // when direct.
    std::string getMaskedProxyUrl() const;
    CURL* getHandle() const { return curl_; }
    // Closed connections in closing order, then the open ones (read now).
    std::list<TCPInfo> getSocketStats(LogStream& log) const;

    bool isNotFound() const { return responseCode_ == 404; }
    bool isTimeout() const { return result_ == CURLE_OPERATION_TIMEDOUT; }
    bool isWriteError() const { return result_ == CURLE_WRITE_ERROR; }
    bool isConnectError() const;
    bool isProxyResolveError() const { return result_ == CURLE_COULDNT_RESOLVE_PROXY; }
    bool isTlsError() const;
    // The transfer got past name resolution and connecting.
    bool reachedServer() const;
    bool isProxyError() const { return connectCode_ >= 400; }

    // libcurl's information items: "" / -1 / 0 without a handle or on failure.
    std::string getInfoString(CURLINFO info) const;
    int64_t getInfoLong(CURLINFO info) const;
    int64_t getInfoOffT(CURLINFO info) const;
    double getInfoDouble(CURLINFO info) const;

    // "libcurl/<version> <TLS library>", the decoders present and the
    // features among ipv6, ssl, https-proxy, http2 and http3.
    static std::string getVersionString();

    // libcurl's callbacks; each gets the request as its user pointer and lets
    // no exception out (a failure ends the transfer instead).
    static size_t onBody(char* data, size_t size, size_t count, void* request);
    static size_t onHeader(char* data, size_t size, size_t count, void* request);
    static int onDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* request);
    static int onSocketOpen(void* request, curl_socket_t socket, curlsocktype purpose);
    static int onSocketClose(void* request, curl_socket_t socket);
    static int preflight(void* request, char* peerAddress, char* localAddress, int peerPort, int localPort);

    // The lent stream during a perform, else the calling thread's own.
    std::shared_ptr<LogStream> getLogStream() const;

private:
    void setLong(CURLoption option, long value);
    void setText(CURLoption option, const char* value);
    void setText(CURLoption option, const std::string& value) { setText(option, value.c_str()); }
    void setPointer(CURLoption option, void* value);
    // For the options libcurl may not have built in: logs a refusal.
    void setTextLogged(const char* label, CURLoption option, const char* name, const char* value);
    // A proxy user name or password as the proxy is to receive it; empty: null.
    void setProxyCredential(CURLoption option, const std::string& text);
    void installPreflight();

    void startAttempt();
    void runAttempt(LogStream& log);
    std::optional<bool> judgeAttempt(long expectedCode, LogStream& log);
    bool performAttempts(long expectedCode, LogStream& log);
    bool limitToDeadline();
    bool addMimeParts(LogStream& log);
    // The part's content by its kind; libcurl's code, and the call that gave it.
    CURLcode addMimeContent(curl_mimepart* added, const MimePart& part, const char*& call);

    // The bytes taken: fewer than given ends the transfer.
    size_t appendBody(const char* data, size_t length);
    bool refusesPeer(const char* peerAddress);
    void recordTlsSession(LogStream& log);

    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    Buffer sentHeaders_;
    Buffer body_;
    int64_t bytesReceived_ = 0;
    std::string headerText_;
    std::string postData_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::set<int> openSockets_;
    std::list<TCPInfo> socketStats_;
    std::list<TlsSessionInfo> tlsSessions_;
    CURLcode result_ = CURLE_OK;
    long responseCode_ = 0;
    long connectCode_ = 0;
    long maxBodySize_ = 0;
    BodyOverflow bodyOverflow_ = BodyOverflow::Drop;
    long timeoutMs_ = 0;         // the limit of setTimeout, 0: none
    ACE_Time_Value deadline_;    // zero: none
    Pause againPause_;           // empty: sleep
    bool truncated_ = false;
    std::vector<Proxy> fallbackProxies_;
    Proxy proxy_;
    bool tunnel_ = true;
    bool closing_ = false;
    bool refuseLocalPeers_ = false;
    bool peerRefused_ = false;
    std::string refusedPeerAddress_;
    curl_mime* mime_ = nullptr;
    std::list<MimePart> mimeParts_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolveList_{nullptr, &curl_slist_free_all};
    std::weak_ptr<LogStream> logStream_;
};

} // namespace VLQ
