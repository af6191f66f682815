#include "FallbackSigningKey.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "Base64.h"
#include "JsonWebToken.h"

namespace {

// The phrase as the build configured it (a definition on this file only).
const char kBuildPhrase[] = {VLQ_FALLBACK_SIGNING_PHRASE_BYTES};

} // namespace

TEST(FallbackSigningKey, IsTheBase64OfTheBuildPhrase)
{
    const std::string phrase(std::begin(kBuildPhrase), std::end(kBuildPhrase));
    EXPECT_EQ(28u, phrase.size());
    EXPECT_TRUE(std::regex_match(phrase, std::regex("[a-z]+( [a-z]+)*")));
    EXPECT_EQ(phrase, Base64::decodeToString(mp_auth::fallbackSigningKey()));
}

// The stand-in key is key material: a token signed with it is a real HMAC.
TEST(FallbackSigningKey, SignsAToken)
{
    const JsonWebToken token(mp_auth::fallbackSigningKey());
    EXPECT_FALSE(token.encode("{}", true).empty());
    EXPECT_EQ(64u, token.sign("input").size());
}
