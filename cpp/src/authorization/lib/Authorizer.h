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
// is for an Authorizer whose worker is not running. The Task base (one
// worker, 1 s idle time) is built but never started here.
//
// Promises: a token request is sent only with a valid, non-empty bearer; a
// 200 reply counts only with a non-empty token and a usable "expiresIn";
// every request is bounded by the time left, fallback proxies included.
// Token texts, the device key and the fallback signing phrase never appear
// in a log line. Nothing here throws but a lock that cannot be taken
// (VLQ::LogicError "Failed to acquire lock mx_tokens_").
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

    // The first endpoint is the Comms Endpoint; a record is added for every
    // endpoint with a host. The token path counts only on an appliance or
    // container. Reads ".id" and "auth.config"; starts no thread.
    Authorizer(const std::string& configDir, const std::string& tokenPath, int refreshMarginSeconds,
               const std::vector<QsrConfigOptions::Endpoint>& endpoints, const std::string& version,
               const std::weak_ptr<TaskWatchdog>& watchdog = std::weak_ptr<TaskWatchdog>());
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
    // "https://" and the Comms host, with ":" and the port unless it is 0 or
    // 443 (an IPv6 host in brackets), without trailing "/".
    std::string commsBaseUrl() const;

protected:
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

    // The record's valid, non-empty value; none otherwise.
    std::optional<std::string> usableValue(const AuthToken& record);
    // The endpoint's record (it must exist; records are never removed).
    AuthToken& endpointRecord(const std::string& endpointName);
    // The record is one of the endpoint tokens (name, host and endpoint name).
    bool isEndpointToken(const AuthToken& record);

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
    std::atomic<uint8_t> refreshRequested_;
    std::atomic<uint8_t> ready_;
};

} // namespace mp_auth
