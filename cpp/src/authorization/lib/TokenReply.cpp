/*
 * Parses a token server's reply body and builds log text from it with token members and given
 * secrets removed. readTokenReply parses the body, checks the named token member and an optional
 * expiresIn, and records the first failing check as a Fault; replyFaultText turns that into a
 * phrase. answerExcerpt gives only the body's size when the reply did not parse as an object;
 * otherwise it runs withoutSecrets and logExcerpt over it. withoutSecrets orders the secrets
 * longest first for shownValue, which drops token-named members and masks secrets in member names
 * and strings.
 */
#include "TokenReply.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <exception>

#include <json/reader.h>

#include "CompactJson.h"
#include "TokenText.h"

namespace mp_auth {

namespace {

// A member that carries a token, wherever it stands in a reply: servers
// spell the names in many ways ("id_token", "AccessToken", "jwt", ...).
bool isTokenMember(const std::string& name)
{
    static const std::string suffix = "token";
    std::string folded;
    // Drops '_' and '-' and lower-cases, so "id_token", "AccessToken" and "access-token" all end
    // in "token", and "JWT" becomes "jwt".
    for (const char c : name) {
        if (c != '_' && c != '-')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded == "jwt" ||
           (folded.size() >= suffix.size() && folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// The text with every occurrence of each secret replaced, the secrets taken
// in the order given.
std::string hideSecrets(std::string text, const std::vector<std::string>& secrets)
{
    const std::string hidden = kHiddenSecret;
    for (const std::string& secret : secrets) {
        // Searching resumes after the inserted marker, so the replacement itself is never searched
        // again.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + hidden.size()))
            text.replace(at, secret.size(), hidden);
    }
    return text;
}

Json::Value shownValue(const Json::Value& value, const std::vector<std::string>& secrets)
{
    if (value.isString())
        return Json::Value(hideSecrets(value.asString(), secrets));
    if (value.isArray()) {
        Json::Value shown(Json::arrayValue);
        for (const Json::Value& element : value)
            shown.append(shownValue(element, secrets));
        return shown;
    }
    if (value.isObject()) {
        Json::Value shown(Json::objectValue);
        for (const std::string& name : value.getMemberNames()) {
            // Token-named members are dropped whatever their value; kept names are masked too.
            if (!isTokenMember(name))
                shown[hideSecrets(name, secrets)] = shownValue(value[name], secrets);
        }
        return shown;
    }
    // Numbers, booleans and null pass through unchanged.
    return value;
}

// The member as a usable lifetime; false when it cannot be one.
bool readLifetime(const Json::Value& member, uint32_t& seconds)
{
    // An absent expiresIn reads as null and counts as zero seconds.
    if (member.isNull()) {
        seconds = 0;
        return true;
    }
    if (!member.isIntegral()) {
        return false;
    }
    // Negative integers fail isUInt64. The cap at INT_MAX accepts 3600 and rejects 3000000000.
    if (member.isUInt64()) {
        const Json::UInt64 number = member.asUInt64();
        if (number > static_cast<Json::UInt64>(INT_MAX)) {
            return false;
        }
        seconds = static_cast<uint32_t>(number);
        return true;
    }
    return false; // negative
}

} // namespace

TokenReply readTokenReply(const std::string& body, const std::string& tokenName)
{
    TokenReply reply;
    try {
        // A failed parse can leave a partial value, so it is reset to null.
        if (!Json::Reader().parse(body, reply.parsed, true)) {
            reply.parsed = Json::Value();
            reply.fault = TokenReply::Fault::NotJson;
            return reply;
        }
        if (!reply.parsed.isObject()) {
            reply.fault = TokenReply::Fault::NoToken;
            return reply;
        }
        const Json::Value& token = reply.parsed[tokenName];
        // A missing, non-string or empty token member counts as no token.
        if (!token.isString() || token.asString().empty()) {
            reply.fault = TokenReply::Fault::NoToken;
            return reply;
        }
        if (!VLQ::isTokenText(token.asString())) {
            reply.fault = TokenReply::Fault::BadToken;
            return reply;
        }
        // The lifetime is checked only once the token passed, so the first failing check decides
        // the fault.
        if (!readLifetime(reply.parsed["expiresIn"], reply.lifetimeSeconds)) {
            reply.fault = TokenReply::Fault::BadLifetime;
            return reply;
        }
        // value is set only here, so it stays empty for every fault.
        reply.value = token.asString();
        reply.fault = TokenReply::Fault::None;
    } catch (const std::exception&) {
        reply.parsed = Json::Value();
        reply.fault = TokenReply::Fault::NotJson;
    }
    return reply;
}

std::string replyFaultText(TokenReply::Fault fault, const std::string& tokenName)
{
    // Each phrase continues a sentence, e.g. "with no id_token in the response"; None gives an
    // empty text.
    switch (fault) {
    case TokenReply::Fault::NotJson:
        return "with a response that is not valid JSON";
    case TokenReply::Fault::NoToken:
        return "with no " + tokenName + " in the response";
    case TokenReply::Fault::BadToken:
        return "with an " + tokenName + " holding bytes other than 0x21 to 0x7E in the response";
    case TokenReply::Fault::BadLifetime:
        return "with an expiresIn that is not a whole number of seconds in the response";
    case TokenReply::Fault::None:
        break;
    }
    return std::string();
}

std::string logExcerpt(const std::string& text)
{
    std::string out;
    const size_t length = text.size() < kExcerptLength ? text.size() : kExcerptLength;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Control bytes, bytes above 0x7E and the backslash become \xNN, so a newline shows as
        // \x0a and a literal backslash cannot be mistaken for an escape.
        if (c < 0x20 || c > 0x7e || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The length limit counts input bytes, not escaped output.
    if (length < text.size()) {
        out += "...";
    }
    return out;
}

Json::Value withoutSecrets(const Json::Value& reply, const std::vector<std::string>& secrets)
{
    // Longest first, so that a secret holding another is hidden whole.
    std::vector<std::string> ordered;
    for (const std::string& secret : secrets) {
        // An empty secret would match at every position.
        if (!secret.empty())
            ordered.push_back(secret);
    }
    // stable_sort keeps the given order among secrets of equal length.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return shownValue(reply, ordered);
}

std::string notJsonDescription(const std::string& body)
{
    return std::to_string(body.size()) + " bytes";
}

std::string answerExcerpt(const std::string& body, const Json::Value& parsed,
                          const std::vector<std::string>& secrets)
{
    // Covers parse failures too, since the parsed value is null then; only the size is shown.
    if (!parsed.isObject())
        return notJsonDescription(body);
    return logExcerpt(toCompactJsonString(withoutSecrets(parsed, secrets)));
}

} // namespace mp_auth
