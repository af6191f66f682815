#include "TokenReply.h"

#include <climits>
#include <cstdio>
#include <exception>

#include <json/reader.h>

#include "TokenText.h"

namespace mp_auth {

namespace {

// Members that carry a token, wherever they stand in a reply.
const char* const kTokenMembers[] = {"idToken", "accessToken", "token"};

void removeTokens(Json::Value& value)
{
    if (value.isObject()) {
        for (const char* name : kTokenMembers)
            value.removeMember(name);
    }
    if (value.isObject() || value.isArray()) {
        for (Json::Value& member : value)
            removeTokens(member);
    }
}

// The member as a usable lifetime; false when it cannot be one.
bool readLifetime(const Json::Value& member, uint32_t& seconds)
{
    if (member.isNull()) {
        seconds = 0;
        return true;
    }
    if (!member.isIntegral()) {
        return false;
    }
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
        if (!token.isString() || token.asString().empty()) {
            reply.fault = TokenReply::Fault::NoToken;
            return reply;
        }
        if (!VLQ::isTokenText(token.asString())) {
            reply.fault = TokenReply::Fault::BadToken;
            return reply;
        }
        if (!readLifetime(reply.parsed["expiresIn"], reply.lifetimeSeconds)) {
            reply.fault = TokenReply::Fault::BadLifetime;
            return reply;
        }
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
        if (c < 0x20 || c > 0x7e || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (length < text.size()) {
        out += "...";
    }
    return out;
}

Json::Value withoutTokens(const Json::Value& reply)
{
    Json::Value copy = reply;
    removeTokens(copy);
    return copy;
}

std::string notJsonDescription(const std::string& body)
{
    return std::to_string(body.size()) + " bytes";
}

} // namespace mp_auth
