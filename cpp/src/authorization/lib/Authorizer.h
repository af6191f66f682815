#pragma once
// mp_auth::Authorizer: the bearer tokens with which the monitoring point calls
// its servers. It holds the device identity (the GUID from ".id", tenant and
// device key from "auth.config" in the configuration directory), signs a
// security token with the device key, trades it at the Comms Endpoint's token
// service for an ID token, and the ID token for one access token per
// endpoint. Tokens are cached in AuthToken records, one per endpoint in the
// map, guarded by the recursive mutex mx_tokens_; access tokens go to token
// files only on an appliance or container with a token path.
//
// acquireTokens is the synchronous road: it runs the whole exchange on the
// calling thread within one deadline and says why when it gets no token. It
// is for an Authorizer whose worker is not running.
//
// Background refresh: once its owner starts the Task (one worker, 1 s idle
// time), the worker keeps the ID token and every endpoint's access token
// fresh. It runs a refresh pass at start, on every wake-up message and after
// each idle second; a pass requests only what is invalid or due for refresh
// and whose retry back-off allows it, each request bounded by the
// asynchronous request timeout. Other threads add endpoints, read tokens and
// ask for a complete refetch without waiting for the network; a refetch
// request is never lost. Once the Task is stopping no new request starts.
//
// Promises: a token request is sent only with a valid, non-empty bearer; a
// 200 reply counts only with a non-empty token and a usable "expiresIn";
// every request is bounded by the time left, fallback proxies included.
// Token texts, the device key and the fallback signing phrase never appear
// in a log line, not even where a server echoes a token in its answer.
// Expiry, refresh and back-off times are read from the clock given at
// construction (the system's wall clock by default). Nothing here throws but
// a lock that cannot be taken (VLQ::LogicError "Failed to acquire lock
// mx_tokens_").
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>
#include <json/value.h>

#include "AuthToken.h"
#include "IdFile.h"
#include "Proxy.h"
#include "QsrConfigOptions.h"
#include "Task.h"
#include "TaskWatchdog.h"
#include "WallClock.h"

namespace VLQ {
class CurlRequest;
}

namespace mp_auth {

class Authorizer : public VLQ::Task {
public:
    static constexpr const char* kAuthConfigFile = "auth.config";
    static constexpr const char* kIdFile = ".id";
    // Lifetime of the security token record, in minutes as generateSecurityToken takes it.
    static constexpr int kSecurityTokenLifetime = 600;
    // The most of "auth.config" that is read, and of a token-service answer
    // that is kept: a larger answer ends its request as a failure.
    static constexpr uint64_t kMaxAuthConfigSize = 64 * 1024;
    static constexpr long kMaxReplyBytes = 64 * 1024;

    // The first endpoint is the Comms Endpoint; a record is added for every
    // endpoint with a host. The token path counts only on an appliance or
    // container. Reads ".id" and "auth.config"; starts no thread. Every
    // token record reads the clock (empty: the system's wall clock).
    Authorizer(const std::string& configDir, const std::string& tokenPath, int refreshMarginSeconds,
               const std::vector<QsrConfigOptions::Endpoint>& endpoints, const std::string& version,
               const std::weak_ptr<TaskWatchdog>& watchdog = std::weak_ptr<TaskWatchdog>(),
               WallClock clock = WallClock());
    // Stops the task before the records go.
    ~Authorizer() override;

    // A fresh security token, an ID token and an access token for the
    // endpoint, all within the timeout. True with the access token in
    // `token`; false with a one-line reason (no final period) in `reason`.
    // Without a proxy list the proxies come from ProxyManager, with a direct
    // connection as the last fallback.
    bool acquireTokens(const QsrConfigOptions::Endpoint& endpoint, const ACE_Time_Value& timeout, std::string& token,
                       std::string& reason, const std::optional<std::vector<Proxy>>& proxies = std::nullopt);

    // Adds an access-token record for the endpoint name; false (nothing
    // changes) when one exists.
    bool addEndpoint(const std::string& host, const std::string& endpointName);
    // The record's value into `token` when it is valid (else `token` stays
    // as it is); the record's last status either way.
    long getToken(const AuthToken& record, std::string& token);
    // addEndpoint for every entry with a host, in order.
    void addEndpoints(const std::vector<QsrConfigOptions::Endpoint>& endpoints);
    // For other threads while the worker runs: adds the endpoint (a new one
    // wakes the worker to fetch its token), then getToken on its record: 0
    // for a record that never had a reply. -1 once the Task is stopping.
    int addEndpointAndGetToken(const std::string& host, const std::string& endpointName, std::string& token);
    // Asks the worker to drop the ID token and every access token and fetch
    // them anew in its next pass; wakes it unless a request is pending.
    void invalidateTokens();

    // "https://" and the Comms host, with ":" and the port unless it is 0 or
    // 443 (an IPv6 host in brackets), without trailing "/".
    std::string commsBaseUrl() const;

protected:
    // The worker's hooks: each runs one refresh pass (a timeout only while
    // the Task runs; messages other than a wake-up are ignored).
    void onThreadStart() override;
    void onMessage(const QueuedMsg& entry) override;
    void onTimeout() override;

    // One refresh pass, on the worker.
    void refreshTokens();
    // Drops the ID token and every access token (not the security token)
    // and clears the refresh request.
    void onInvalidTokens();
    // Valid and not due for refresh.
    bool isCurrent(const AuthToken& record);
    // The record's back-off allows a request (else says how long it lasts).
    bool canRequest(const AuthToken& record);
    // The Task runs and the record's back-off allows a request; then the
    // pass's request object is made unless it exists.
    bool mayRequest(const AuthToken& record, std::shared_ptr<VLQ::CurlRequest>& request);
    // The worker's requests, over the pass's request object (made on first use).
    bool requestIdToken(std::shared_ptr<VLQ::CurlRequest>& request);
    bool requestAccessToken(AuthToken& record, std::shared_ptr<VLQ::CurlRequest>& request);
    // One step of the record's back-off, before each of its requests.
    void stepBackoff(AuthToken& record);
    // The endpoint names as they are now.
    std::vector<std::string> endpointNames();
    // Called for every record that a walk of the endpoint map passes, with
    // the walk's lock held; does nothing (tests add endpoints from there).
    virtual void onEndpointWalk(const std::string& endpointName);
    void wakeWorker();

    // Logs "new ... expires in ..." (never the value), then stores it.
    void setTokenValue(AuthToken& record, const std::string& value, long status, unsigned lifetimeSeconds,
                       int marginSeconds);
    void setTokenError(AuthToken& record, long status, const std::string& error);
    // Signs a new security token into the record; false (record untouched)
    // when the device key yields no signing key.
    bool generateSecurityToken(AuthToken& record, int lifetimeMinutes);
    // One POST to the token service; true when a usable token was stored.
    bool requestToken(AuthToken& record, const AuthToken& bearer, const std::string& url,
                      const ACE_Time_Value& timeLimit, bool appendDirect);
    // The live shared request (pointed at the URL), or a new one with these proxies.
    std::shared_ptr<VLQ::CurlRequest> getSession(const std::string& url, const std::vector<Proxy>& proxies);
    // The live shared request, or a new one with ProxyManager's proxies.
    std::shared_ptr<VLQ::CurlRequest> getOrCreateSession(const std::string& url, bool appendDirect);
    // The time left before the deadline; none (and the reason set) when it has run out.
    std::optional<ACE_Time_Value> timeoutReason(const ACE_Time_Value& deadline, const ACE_Time_Value& timeout,
                                                std::string& reason, const std::string& step) const;
    // Why the last request for the record gave no token (for acquireTokens' reasons).
    std::string failureReason(const std::shared_ptr<VLQ::CurlRequest>& request, const AuthToken& record);
    void loadAuthFile();
    void getAuthConfigValues(std::string& tenant, std::string& deviceKey) const;

    // The bearer text and every token value held, valid or not: the texts
    // that no log line may show.
    std::vector<std::string> heldTokens(const std::string& bearerText);
    // The record's valid, non-empty value; none otherwise.
    std::optional<std::string> usableValue(const AuthToken& record);
    // The endpoint's record (it must exist; records are never removed).
    AuthToken& endpointRecord(const std::string& endpointName);
    // The record is one of the endpoint tokens (name, host and endpoint name).
    bool isEndpointToken(const AuthToken& record);

    // First: the records below are made with it.
    WallClock clock_;
    std::map<std::string, AuthToken> endpointTokens_;
    AuthToken securityToken_;
    AuthToken idToken_;
    std::weak_ptr<VLQ::CurlRequest> session_;
    std::string configDir_;
    std::string commsHost_;
    uint16_t commsPort_;
    IdFile guid_;
    Json::Value authConfig_;
    ACE_Recursive_Thread_Mutex mx_tokens_;
    std::string tokenPath_;
    std::string version_;
    int refreshMargin_;
    // Set by invalidateTokens, cleared by onInvalidTokens.
    std::atomic<uint8_t> refreshRequested_;
    // Cleared while a pass runs; set after a pass that had an ID token.
    std::atomic<uint8_t> ready_;
};

} // namespace mp_auth
