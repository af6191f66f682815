/*
 * Runs the token exchange. generateSecurityToken signs claims with the device key from auth.config
 * into securityToken_. requestToken POSTs one bearer to the token service and stores the reply in
 * a record; the security token buys the ID token, and the ID token buys each endpoint's access
 * token. acquireTokens drives this once on the caller's thread within a deadline, while
 * refreshTokens drives it on the worker from the start, wake-up and timeout hooks, gated by each
 * record's back-off. Record reads and writes take short locks on mx_tokens_, none held across
 * perform, and session_ lets the callers of one pass share a CurlRequest while any of them holds
 * it.
 */
#include "Authorizer.h"

#include <ace/OS_NS_sys_time.h>
#include <json/reader.h>

#include <exception>
#include <list>
#include <utility>

#include "Appliance.h"
#include "CheckedGuard.h"
#include "CompactJson.h"
#include "ControlBytes.h"
#include "CurlRequest.h"
#include "FallbackSigningKey.h"
#include "InputFile.h"
#include "JsonWebToken.h"
#include "LogStream.h"
#include "LogUtil.h"
#include "MThreadWakeup.h"
#include "ProtectedValue.h"
#include "ProxyManager.h"
#include "TokenReply.h"
#include "Url.h"

namespace mp_auth {

namespace {

using Lock = CheckedGuard<ACE_Recursive_Thread_Mutex>;

// The name every guard reports, so a failed acquisition names this mutex.
const char* const kLockName = "mx_tokens_";
const char* const kIdTokenPath = "/authentication/v1/idToken";
const char* const kAccessTokenPath = "/authorization/v1/accessToken";
const uint16_t kDefaultHttpsPort = 443;
// How long one request of the worker may take: a setting of the build.
const ACE_Time_Value kAsyncRequestTimeout(VLQ_TOKEN_REQUEST_TIMEOUT_SECONDS);

// "direct" for the empty proxy, host ":" port otherwise, joined by "; ".
// The host may come from an option or a file: escaped, so that it can
// neither end the line nor start one of its own.
std::string describeProxies(const std::vector<Proxy>& proxies)
{
    std::string text;
    for (const Proxy& proxy : proxies) {
        if (!text.empty()) {
            text += "; ";
        }
        // Example: a direct entry and host "p" port 8080 give "direct; p:8080".
        text += proxy.isDirect() ? std::string("direct")
                                 : VLQ::escapeControlBytes(proxy.host) + ":" + std::to_string(proxy.port);
    }
    return text;
}

} // namespace

Authorizer::Authorizer(const std::string& configDir, const std::string& tokenPath, int refreshMarginSeconds,
                       const std::vector<QsrConfigOptions::Endpoint>& endpoints, const std::string& version,
                       const std::weak_ptr<TaskWatchdog>& watchdog, WallClock clock)
    : VLQ::Task("Authorizer", 1, ACE_Time_Value(1), watchdog),
      clock_(std::move(clock)),
      securityToken_("securityToken", clock_),
      idToken_("idToken", clock_),
      configDir_(configDir),
      commsHost_(endpoints.empty() ? std::string() : endpoints.front().host),
      commsPort_(endpoints.empty() ? kDefaultHttpsPort : endpoints.front().port),
      guid_(configDir + "/" + kIdFile),
      version_(version),
      refreshMargin_(refreshMarginSeconds),
      refreshRequested_(0),
      ready_(0)
{
    // Off an appliance or container tokenPath_ stays empty, so tokenFilePathFor returns empty and
    // no access token gets a file.
    if (VLQ::ApplianceSingleton::instance()->isApplianceOrContainer() && !tokenPath.empty()) {
        tokenPath_ = tokenPath.back() == '/' ? tokenPath : tokenPath + "/";
    }
    // Order matters: tokenPath_ must be set before addEndpoints builds each record's file path.
    // authConfig_ is filled here for later signing.
    loadAuthFile();
    addEndpoints(endpoints);
}

Authorizer::~Authorizer()
{
    // A worker may still use the records: it ends before they go.
    stop(true);
}

bool Authorizer::addEndpoint(const std::string& host, const std::string& endpointName)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::addEndpoint");
    // A duplicate name is refused, not replaced, so a different host for an existing name is
    // ignored and the old record keeps its token.
    if (endpointTokens_.count(endpointName) != 0) {
        return false;
    }
    // std::map never moves existing nodes on insert, so references handed out by endpointRecord
    // stay valid while other endpoints are added.
    endpointTokens_.emplace(endpointName,
                            AuthToken("accessToken", endpointName, host,
                                      AuthToken::tokenFilePathFor(tokenPath_, endpointName), clock_));
    return true;
}

void Authorizer::addEndpoints(const std::vector<QsrConfigOptions::Endpoint>& endpoints)
{
    for (const QsrConfigOptions::Endpoint& endpoint : endpoints) {
        if (!endpoint.host.empty()) {
            addEndpoint(endpoint.host, endpoint.name);
        }
    }
}

// Under the lock, the valid check and the value read form one step against a concurrent setValue.
long Authorizer::getToken(const AuthToken& record, std::string& token)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::getToken");
    if (record.isValid()) {
        token = record.getValue();
    }
    return record.lastStatus();
}

std::vector<std::string> Authorizer::heldTokens(const std::string& bearerText)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::heldTokens");
    // Every held value goes in, valid or not, so even a stale or invalidated token an answer
    // echoes is still hidden.
    std::vector<std::string> texts = {bearerText, securityToken_.getValue(), idToken_.getValue()};
    for (const auto& entry : endpointTokens_) {
        onEndpointWalk(entry.first);
        texts.push_back(entry.second.getValue());
    }
    return texts;
}

// A valid record with an empty value also gives none.
std::optional<std::string> Authorizer::usableValue(const AuthToken& record)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::usableValue");
    if (!record.isValid() || record.getValue().empty()) {
        return std::nullopt;
    }
    return record.getValue();
}

AuthToken& Authorizer::endpointRecord(const std::string& endpointName)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::endpointRecord");
    // at throws std::out_of_range for an unknown name; each caller here adds the endpoint or takes
    // the name from the map first.
    return endpointTokens_.at(endpointName);
}

bool Authorizer::isEndpointToken(const AuthToken& record)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::isEndpointToken");
    // All three must match, so securityToken_ and idToken_ never count, even if an endpoint were
    // named "".
    const auto entry = endpointTokens_.find(record.endpointName());
    return entry != endpointTokens_.end() && entry->second.name() == record.name() &&
           entry->second.host() == record.host();
}

void Authorizer::setTokenValue(AuthToken& record, const std::string& value, long status, unsigned lifetimeSeconds,
                               int marginSeconds)
{
    // Logged before the lock is taken, and only the description and lifetime, never the value.
    LogUtil::logInfoAlways("Authorizer::setTokenValue", "new %s expires in %d seconds\n",
                           record.description().c_str(), static_cast<int>(lifetimeSeconds));
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::setTokenValue");
    // A negative margin would wrap to a huge one.
    record.setValue(value, status, lifetimeSeconds, static_cast<uint32_t>(marginSeconds < 0 ? 0 : marginSeconds));
}

void Authorizer::setTokenError(AuthToken& record, long status, const std::string& error)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::setTokenError");
    record.setError(status, error);
}

std::string Authorizer::commsBaseUrl() const
{
    // Trailing slashes are trimmed from the host before the URL is built and again from the
    // result.
    const Url url = Url::fromHttpsHost(Url::trimTrailingSlashes(commsHost_), commsPort_, kDefaultHttpsPort);
    return Url::trimTrailingSlashes(url.toString());
}

void Authorizer::loadAuthFile()
{
    const char* const label = "Authorizer::loadAuthFile";
    const std::string path = configDir_ + "/" + kAuthConfigFile;
    try {
        InputFile file(path, kMaxAuthConfigSize);
        // A file that cannot be opened or is empty leaves authConfig_ null, so getAuthConfigValues
        // later logs each key as missing.
        if (file.fault() == InputFile::Fault::OpenFailed || (file.isOpen() && file.size() == 0)) {
            LogUtil::logError(label, "Error: no valid %s found\n", kAuthConfigFile);
            return;
        }
        // Gives none on a read fault, which faultText then describes.
        const std::optional<std::string> text = file.read();
        if (!text) {
            LogUtil::logError(label, "Error: %s %s\n", kAuthConfigFile, file.faultText().c_str());
            return;
        }
        // A failed parse resets authConfig_ so that a partial result is not used.
        if (!Json::Reader().parse(*text, authConfig_, true)) {
            authConfig_ = Json::Value();
            LogUtil::logError(label, "Error parsing json from %s\n", kAuthConfigFile);
        }
    } catch (const std::exception&) {
        authConfig_ = Json::Value();
        LogUtil::logError(label, "invalid auth.config file: parsing exception\n");
    } catch (...) {
        authConfig_ = Json::Value();
        LogUtil::logError(label, "invalid auth.config file: unexpected exception\n");
    }
}

void Authorizer::getAuthConfigValues(std::string& tenant, std::string& deviceKey) const
{
    const char* const label = "Authorizer::getAuthConfigValues";
    try {
        // A missing key yields a null value, for which empty() is true. A value asString cannot
        // convert throws, and the catch below leaves tenant and deviceKey as set so far.
        const Json::Value& tenantId = authConfig_["TenantId"];
        if (tenantId.empty()) {
            LogUtil::logError(label, "TenantId is missing; expecting request for idToken to fail\n");
        } else {
            tenant = tenantId.asString();
        }
        const Json::Value& key = authConfig_["DeviceKey"];
        if (key.empty()) {
            LogUtil::logError(label,
                              "DeviceKey is missing; signing with dummy key and expecting request for idToken to fail\n");
            deviceKey = fallbackSigningKey();
        } else {
            deviceKey = key.asString();
        }
    } catch (const std::exception& e) {
        LogUtil::logError(label, "exception parsing json: %s; expecting request for idToken to fail\n", e.what());
    } catch (...) {
        LogUtil::logError(label, "unexpected exception parsing json; expecting request for idToken to fail\n");
    }
}

bool Authorizer::generateSecurityToken(AuthToken& record, int lifetimeMinutes)
{
    const char* const label = "Authorizer::generateSecurityToken";
    std::string tenant;
    std::string deviceKey;
    getAuthConfigValues(tenant, deviceKey);

    // iat comes from the system time, not clock_. Int64 keeps the product from overflowing int:
    // 600 minutes gives exp = iat + 36000.
    const Json::Int64 issuedAt = ACE_OS::gettimeofday().sec();
    Json::Value claims(Json::objectValue);
    // On hardware the GUID is the issuer, otherwise the tenant; the subject is the tenant either
    // way.
    claims["iss"] = VLQ::ApplianceSingleton::instance()->isHardware() ? guid_.id : tenant;
    claims["sub"] = tenant;
    claims["client_guid"] = guid_.id;
    claims["iat"] = issuedAt;
    claims["exp"] = issuedAt + Json::Int64{60} * lifetimeMinutes;
    claims["aud"] = commsBaseUrl() + "/authentication";

    const ProtectedValue signingKey(deviceKey);
    if (signingKey.value().empty()) {
        LogUtil::logError(label, "Unable to parse DeviceKey from %s\n", kAuthConfigFile);
        return false;
    }
    const std::string token = JsonWebToken(signingKey.value()).encode(toCompactJsonString(claims), true);
    if (token.empty()) {
        // A key that decodes to nothing must not sign: such a token anyone could make.
        LogUtil::logError(label, "Unable to parse DeviceKey from %s: it gives no signing key\n", kAuthConfigFile);
        return false;
    }
    // Status 200 lets getToken accept this record as a bearer; margin 0 puts its refresh time at
    // its expiry time.
    setTokenValue(record, token, 200, static_cast<unsigned>(lifetimeMinutes), 0);
    return true;
}

std::shared_ptr<VLQ::CurlRequest> Authorizer::getSession(const std::string& url, const std::vector<Proxy>& proxies)
{
    // A live request is reused and only re-pointed. It keeps the proxies it was made with, so the
    // proxies argument counts only for a new request.
    if (const std::shared_ptr<VLQ::CurlRequest> live = session_.lock()) {
        live->setUrl(url);
        return live;
    }
    auto request = std::make_shared<VLQ::CurlRequest>(url);
    request->setProxies(proxies);
    LogUtil::logInfoAlways("Authorizer::getSession", "connecting to %s%s%s\n", url.c_str(),
                           proxies.empty() ? "" : " via proxy=", describeProxies(proxies).c_str());
    // session_ is weak: the request lives only while a caller such as a refresh pass or
    // acquireTokens holds it.
    session_ = request;
    return request;
}

std::shared_ptr<VLQ::CurlRequest> Authorizer::getOrCreateSession(const std::string& url, bool appendDirect)
{
    if (const std::shared_ptr<VLQ::CurlRequest> live = session_.lock()) {
        live->setUrl(url);
        return live;
    }
    // ProxyManager is consulted only when no live request exists, so one pass looks up proxies at
    // most once.
    const std::vector<Proxy> proxies =
        ProxyManager().getProxies(url, std::string(), 1, VLQ::LogStream::threadInstance(), appendDirect);
    return getSession(url, proxies);
}

bool Authorizer::requestToken(AuthToken& record, const AuthToken& bearer, const std::string& url,
                              const ACE_Time_Value& timeLimit, bool appendDirect)
{
    const char* const label = "Authorizer::requestToken";
    // The request gets timeLimit as its timeout and also this absolute deadline, so fallback
    // proxies share the same time.
    const ACE_Time_Value deadline = ACE_OS::gettimeofday() + timeLimit;
    // Taken first, so that the request's results of an earlier URL are gone
    // even when nothing is sent.
    const std::shared_ptr<VLQ::CurlRequest> request = getOrCreateSession(url, appendDirect);
    if (!request) {
        return false;
    }
    std::string bearerText;
    const long bearerStatus = getToken(bearer, bearerText);
    // A bearer that never had a reply has status 0 and is refused here. A bearer with status 200
    // that is no longer valid leaves bearerText empty and is caught by the next check.
    if (bearerStatus != 200) {
        LogUtil::logError(label, "HTTP response from %s is not 200: %ld\n", url.c_str(), bearerStatus);
        return false;
    }
    if (bearerText.empty()) {
        LogUtil::logError(label, "no valid %s to send to %s\n", bearer.description().c_str(), url.c_str());
        return false;
    }
    LogUtil::logInfoAlways(label, "request for %s\n", url.c_str());

    request->setHttpVersion("1.1");
    request->setCustomRequest("POST");
    request->setTimeout(timeLimit);
    request->setHeaders(std::list<std::string>{
        "Content-Type: application/json",
        "Accept: application/json",
        "Authorization: Bearer " + bearerText,
        "X-VELQUOR-MP-GUID: " + guid_.id,
        "X-VELQUOR-MP-VERSION: " + version_,
    });
    Json::Value body(Json::objectValue);
    if (isEndpointToken(record)) {
        body["audience"].append("https://" + record.host());
    }
    request->setPostData(toCompactJsonString(body));

    request->setDeadline(deadline);
    // A reply over kMaxReplyBytes fails the request; failureReason later reports it through
    // isTruncated.
    request->setMaxBodySize(kMaxReplyBytes, VLQ::CurlRequest::BodyOverflow::Fail);
    const bool completed = request->perform(200, VLQ::LogStream::threadInstance());
    const std::string description = record.description();
    const std::string replyText = request->getResponseBody();
    // Parsed even when perform failed, so an error body can still be shown in a log, scrubbed.
    const TokenReply reply = readTokenReply(replyText, record.name());
    // A server may echo the bearer it got, or any token of ours, in its answer.
    const auto shownReply = [&] { return answerExcerpt(replyText, reply.parsed, heldTokens(bearerText)); };
    if (!completed) {
        const std::string summary = request->getSummary();
        // After a curl error a body that is not JSON is not logged at all.
        if (reply.fault != TokenReply::Fault::NotJson) {
            LogUtil::logError(label, "curl error requesting %s from %s: %s %s\n", description.c_str(), url.c_str(),
                              summary.c_str(), shownReply().c_str());
        } else {
            LogUtil::logError(label, "curl error requesting %s from %s: %s\n", description.c_str(), url.c_str(),
                              summary.c_str());
        }
        // The record keeps its old value but loses its valid flag and takes the response code as
        // its status.
        setTokenError(record, request->getResponseCode(), request->getErrorBuffer());
        return false;
    }
    switch (reply.fault) {
    // After a completed request a non-JSON body only logs: the record's status, error and valid
    // flag stay as they were.
    case TokenReply::Fault::NotJson:
        LogUtil::logError(label, "response for %s is not valid json: %s\n", description.c_str(),
                          notJsonDescription(replyText).c_str());
        return false;
    case TokenReply::Fault::NoToken:
    case TokenReply::Fault::BadToken:
    case TokenReply::Fault::BadLifetime:
        // The record keeps what it had: a reply without a usable token is no token.
        LogUtil::logError(label, "response for %s refused: HTTP 200 %s: %s\n", description.c_str(),
                          replyFaultText(reply.fault, record.name()).c_str(), shownReply().c_str());
        return false;
    case TokenReply::Fault::None:
        break;
    }
    {
        // Every usable reply ends the back-off, also for a record that had
        // failed or was invalidated: its next refresh is due on time.
        Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::requestToken");
        // Held separately from setTokenValue's own lock; the mutex is recursive, so nesting would
        // also be allowed.
        record.resetBackoff();
    }
    // Status from the response code, lifetime from the reply's "expiresIn", margin from the
    // constructor's refresh margin.
    setTokenValue(record, reply.value, request->getResponseCode(), reply.lifetimeSeconds, refreshMargin_);
    return true;
}

std::string Authorizer::failureReason(const std::shared_ptr<VLQ::CurlRequest>& request, const AuthToken& record)
{
    long status = 0;
    std::string error;
    {
        Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::failureReason");
        status = record.lastStatus();
        error = record.lastError();
    }
    // Checks run in order: truncation, then a refused 200 reply re-read from the body, then the
    // record's stored status, then any response code, and finally no completion.
    if (request && request->isTruncated()) {
        return "response larger than " + std::to_string(request->getMaxBodySize()) + " bytes";
    }
    if (request && request->getResultCode() == CURLE_OK && request->getResponseCode() == 200) {
        // A complete 200 reply that was refused: say what it lacked.
        const std::string fault =
            replyFaultText(readTokenReply(request->getResponseBody(), record.name()).fault, record.name());
        if (!fault.empty()) {
            return "HTTP 200 " + fault;
        }
    }
    if (status != 0) {
        // Example: status 401 with error "denied" gives "HTTP 401: denied".
        return "HTTP " + std::to_string(status) + (error.empty() ? std::string() : ": " + error);
    }
    if (request && request->getResponseCode() != 0) {
        return "HTTP " + std::to_string(request->getResponseCode()) + " with a response that is not valid JSON";
    }
    return "HTTP request did not complete";
}

std::optional<ACE_Time_Value> Authorizer::timeoutReason(const ACE_Time_Value& deadline, const ACE_Time_Value& timeout,
                                                        std::string& reason, const std::string& step) const
{
    // Example: a 30 s timeout with nothing left sets "timed out after 30s before requesting ...".
    const ACE_Time_Value left = deadline - ACE_OS::gettimeofday();
    if (left <= ACE_Time_Value::zero) {
        reason = "timed out after " + std::to_string(timeout.sec()) + "s before " + step;
        return std::nullopt;
    }
    return left;
}

bool Authorizer::acquireTokens(const QsrConfigOptions::Endpoint& endpoint, const ACE_Time_Value& timeout,
                               std::string& token, std::string& reason,
                               const std::optional<std::vector<Proxy>>& proxies)
{
    const ACE_Time_Value deadline = ACE_OS::gettimeofday() + timeout;
    const std::string base = commsBaseUrl();
    // Repeat calls keep the existing record, even if the host differs.
    addEndpoint(endpoint.host, endpoint.name);
    AuthToken& record = endpointRecord(endpoint.name);

    // A new security token is signed on every call, never reused.
    if (!generateSecurityToken(securityToken_, kSecurityTokenLifetime)) {
        reason = std::string("failed to generate a security token from ") + kAuthConfigFile;
        return false;
    }
    // Held until the end, so that both requests go over it.
    const std::shared_ptr<VLQ::CurlRequest> request =
        proxies ? getSession(base, *proxies) : getOrCreateSession(base, true);

    std::optional<ACE_Time_Value> left = timeoutReason(deadline, timeout, reason, "requesting an ID token from " + base);
    if (!left) {
        return false;
    }
    // usableValue re-reads the record under the lock, so a token that is invalid or empty now also
    // counts as no ID token.
    if (!requestToken(idToken_, securityToken_, base + kIdTokenPath, *left, true) || !usableValue(idToken_)) {
        reason = "the Comms Endpoint at " + base + " did not issue an ID token (" + failureReason(request, idToken_) +
                 ")";
        return false;
    }
    left = timeoutReason(deadline, timeout, reason, "requesting an access token for " + endpoint.host);
    if (!left) {
        return false;
    }
    // This request gets only the time the ID token request left over.
    const bool issued = requestToken(record, idToken_, base + kAccessTokenPath, *left, true);
    const std::optional<std::string> value = usableValue(record);
    if (!issued || !value) {
        reason = "the Comms Endpoint at " + base + " did not issue an access token for " + endpoint.host + " (" +
                 failureReason(request, record) + ")";
        return false;
    }
    token = *value;
    return true;
}

int Authorizer::addEndpointAndGetToken(const std::string& host, const std::string& endpointName, std::string& token)
{
    // Any state but Running gives -1 without touching the records.
    if (state() != Running) {
        return -1;
    }
    // Only a new record wakes the worker; an existing one just reports its current value or
    // status.
    if (addEndpoint(host, endpointName)) {
        wakeWorker();
    }
    // A new record has status 0 and no valid value, so the caller sees 0 until the worker's
    // request completes.
    return static_cast<int>(getToken(endpointRecord(endpointName), token));
}

void Authorizer::invalidateTokens()
{
    // Recorded whatever the worker is doing, so that no request is lost; a
    // request already pending has its wake-up on the way.
    if (refreshRequested_.exchange(1) == 0) {
        wakeWorker();
    }
}

void Authorizer::wakeWorker()
{
    send(QueuedMsg(std::make_shared<VLQ::MThreadWakeup>()));
}

void Authorizer::onThreadStart()
{
    refreshTokens();
}

void Authorizer::onMessage(const QueuedMsg& entry)
{
    // Messages of any other type are dropped without a pass.
    if (std::dynamic_pointer_cast<VLQ::MThreadWakeup>(entry.message)) {
        refreshTokens();
    }
}

void Authorizer::onTimeout()
{
    if (state() == Running) {
        refreshTokens();
    }
}

void Authorizer::refreshTokens()
{
    // ready_ stays 0 for the whole pass and returns to 1 only when the ID token was current or
    // newly obtained.
    ready_.exchange(0);
    // A pending refetch drops the tokens before the checks below, so this same pass requests them
    // anew.
    if (refreshRequested_.load() != 0) {
        onInvalidTokens();
    }
    // Held for the pass only, so that the next pass chooses proxies anew.
    std::shared_ptr<VLQ::CurlRequest> request;
    // A current ID token skips its request. Without one, no access token is requested in this
    // pass.
    if (isCurrent(idToken_) || requestIdToken(request)) {
        // A copy of the names: other threads may add endpoints meanwhile.
        for (const std::string& name : endpointNames()) {
            AuthToken& record = endpointRecord(name);
            // A record whose back-off still runs is skipped here and waits for a later pass.
            if (!isCurrent(record)) {
                requestAccessToken(record, request);
            }
        }
        ready_.exchange(1);
    }
}

void Authorizer::onInvalidTokens()
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::onInvalidTokens");
    for (auto& entry : endpointTokens_) {
        onEndpointWalk(entry.first);
        // securityToken_ is left alone; requestIdToken signs a new one before every ID request.
        entry.second.invalidate();
    }
    idToken_.invalidate();
    refreshRequested_.exchange(0);
}

bool Authorizer::isCurrent(const AuthToken& record)
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::isCurrent");
    // Example: with refresh at now+3300 and expiry at now+3600, the record stops being current at
    // 3300 s, so the worker renews it before it expires.
    return record.isValid() && !record.needsRefresh();
}

bool Authorizer::canRequest(const AuthToken& record)
{
    ACE_Time_Value remaining;
    {
        Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::canRequest");
        if (record.canRetry()) {
            return true;
        }
        // The remaining time is read under the lock and logged after it is released.
        remaining = record.backoff().remaining();
    }
    LogUtil::logDebug("Authorizer::canRequest", "backoff remaining = %ld seconds\n", static_cast<long>(remaining.sec()));
    return false;
}

bool Authorizer::mayRequest(const AuthToken& record, std::shared_ptr<VLQ::CurlRequest>& request)
{
    // Checked before each request, so a Task that stops mid-pass starts no further requests.
    if (state() != Running || !canRequest(record)) {
        return false;
    }
    if (!request) {
        request = getOrCreateSession(commsBaseUrl(), true);
    }
    return true;
}

bool Authorizer::requestIdToken(std::shared_ptr<VLQ::CurlRequest>& request)
{
    if (!mayRequest(idToken_, request)) {
        return false;
    }
    const bool signedToken = generateSecurityToken(securityToken_, kSecurityTokenLifetime);
    // Stepped even when signing failed, so a bad device key waits out the back-off instead of
    // being retried every second.
    stepBackoff(idToken_);
    return signedToken &&
           requestToken(idToken_, securityToken_, commsBaseUrl() + kIdTokenPath, kAsyncRequestTimeout, true);
}

bool Authorizer::requestAccessToken(AuthToken& record, std::shared_ptr<VLQ::CurlRequest>& request)
{
    if (!mayRequest(record, request)) {
        return false;
    }
    stepBackoff(record);
    // requestToken checks idToken_'s status and value before anything is sent.
    return requestToken(record, idToken_, commsBaseUrl() + kAccessTokenPath, kAsyncRequestTimeout, true);
}

void Authorizer::stepBackoff(AuthToken& record)
{
    // Before every attempt: a failure then waits, a success resets it.
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::stepBackoff");
    record.backOff();
}

std::vector<std::string> Authorizer::endpointNames()
{
    Lock lock(mx_tokens_, kLockName, VLQ_SOURCE_FILE, __LINE__, "Authorizer::endpointNames");
    std::vector<std::string> names;
    names.reserve(endpointTokens_.size());
    for (const auto& entry : endpointTokens_) {
        onEndpointWalk(entry.first);
        names.push_back(entry.first);
    }
    return names;
}

// The base version is empty; being virtual, it lets a subclass run code at each step of a walk
// while the lock is held.
void Authorizer::onEndpointWalk(const std::string&)
{
}

} // namespace mp_auth
