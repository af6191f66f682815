#pragma once
// What a 200 reply of the Comms Endpoint's token service gives: a JSON object
// with the token, a non-empty text under its name ("idToken" or
// "accessToken"), and its lifetime in whole seconds under "expiresIn" (0 when
// absent). A reply that is not JSON, is not an object, lacks the token or has
// a lifetime that is negative, fractional, not a number or beyond a 32-bit
// signed count is refused with the fault that says why; so is a token with a
// byte that cannot go on a header line (VLQ::isTokenText), since it becomes
// the bearer of the next request or of an upload; parsed holds the
// JSON value whenever the body parsed. Nothing here throws or logs.
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace mp_auth {

struct TokenReply {
    enum class Fault { None, NotJson, NoToken, BadToken, BadLifetime };

    Fault fault = Fault::NotJson;
    std::string value;
    uint32_t lifetimeSeconds = 0;
    Json::Value parsed;
};

TokenReply readTokenReply(const std::string& body, const std::string& tokenName);

// How a failure reason words the fault after "HTTP 200 ": "with no idToken in
// the response", "with a response that is not valid JSON", ...; empty for
// Fault::None.
std::string replyFaultText(TokenReply::Fault fault, const std::string& tokenName);

// A text from a server, fit for one log line: at most kExcerptLength bytes
// (then "..."), with control bytes and bytes above 0x7e written as \xNN.
std::string logExcerpt(const std::string& text);
constexpr size_t kExcerptLength = 512;

// The reply as a log line may show it, at every depth, also inside arrays:
// without the members that carry tokens (a name that, with case, "_" and "-"
// ignored, is "jwt" or ends in "token"), and with every secret that a member
// name or text holds replaced by kHiddenSecret, since a server may echo what
// it was sent.
Json::Value withoutSecrets(const Json::Value& reply, const std::vector<std::string>& secrets);
constexpr const char* kHiddenSecret = "(hidden)";

// How a log line shows a reply that is not JSON: by its length alone, since
// no member of it can be told apart from a token.
std::string notJsonDescription(const std::string& body);

// How a log line shows a reply that parsed as JSON: an object as the excerpt
// of its compact text withoutSecrets; any other value, a bare text or a list
// that has no member names to tell a token by, by its length alone.
std::string answerExcerpt(const std::string& body, const Json::Value& parsed,
                          const std::vector<std::string>& secrets);

} // namespace mp_auth
