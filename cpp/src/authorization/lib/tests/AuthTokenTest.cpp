/*
 * Tests AuthToken, the record of one token, against an injected FakeClock. The tests cover its
 * name and description, validity, expiry and refresh times derived from a lifetime and margin, its
 * back-off, and the file it keeps the token in. Each test builds its own record. File tests work
 * in a ScratchDir and check content, mode, inode and logging.
 */
#include "AuthToken.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"

using mp_auth::AuthToken;

namespace {

// Reads the whole file as bytes, so a shorter second token would show any tail left over from the
// first.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Mask handed to LogStateGuard::setMasks so that the record's error lines reach the captured
// stderr.
constexpr unsigned long kAllLevels = 2 | 4 | 8 | 16 | 32 | 128 | 256 | 512 | 1024;

} // namespace

// A record that never got a value is not valid, yet neither expired nor due for refresh. Its times
// are zero and its back-off spans 8 to 300 s. The description joins endpoint name, token name and
// host only for an endpoint's access token.
TEST(AuthToken, NewRecords)
{
    const struct {
        AuthToken token;
        const char* name;
        const char* description;
    } cases[] = {
        {AuthToken(), "Invalid", "Invalid"},
        {AuthToken("securityToken"), "securityToken", "securityToken"},
        {AuthToken("idToken"), "idToken", "idToken"},
        {AuthToken("accessToken", "data", "data.example.net", ""), "accessToken",
         "data accessToken for data.example.net"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, c.token.name());
        EXPECT_EQ(c.description, c.token.description());
        EXPECT_FALSE(c.token.isValid());
        EXPECT_FALSE(c.token.isExpired());
        EXPECT_FALSE(c.token.needsRefresh());
        EXPECT_TRUE(c.token.canRetry());
        EXPECT_EQ("", c.token.getValue());
        EXPECT_EQ(0, c.token.lastStatus());
        EXPECT_EQ("", c.token.lastError());
        EXPECT_EQ(ACE_Time_Value::zero, c.token.expiryTime());
        EXPECT_EQ(ACE_Time_Value::zero, c.token.refreshTime());
        EXPECT_EQ(8, c.token.backoff().minimumSeconds());
        EXPECT_EQ(300, c.token.backoff().maximumSeconds());
    }
}

// The refresh time lies the margin before the expiry, but never earlier than
// half the lifetime (rounded down) after now.
TEST(AuthToken, ExpiryAndRefreshTimes)
{
    // The margin is capped at half the lifetime, rounded down. With 3601 s and margin 5000 the cap
    // is 1800, so refresh comes 1801 s after now. A lifetime of 1 caps any margin at 0.
    const struct {
        uint32_t lifetime, margin;
        time_t refreshAfter;
    } cases[] = {
        {600, 0, 600},     {3600, 300, 3300}, {3600, 1800, 1800}, {3600, 5000, 1800},
        {3601, 5000, 1801}, {1, 0, 1},        {1, 1000, 1},       {4294967295u, 1, 4294967294},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lifetime << " s, margin " << c.margin);
        authtest::FakeClock time;
        AuthToken token("idToken", time.clock());
        EXPECT_TRUE(token.setValue("token", 200, c.lifetime, c.margin));
        // The last case adds the largest 32-bit lifetime to now without wrapping.
        EXPECT_EQ(time.now() + ACE_Time_Value(static_cast<time_t>(c.lifetime)), token.expiryTime());
        EXPECT_EQ(time.now() + ACE_Time_Value(c.refreshAfter), token.refreshTime());
        EXPECT_TRUE(token.isValid());
        EXPECT_EQ(200, token.lastStatus());
        EXPECT_EQ("token", token.getValue());
    }
}

TEST(AuthToken, ValidUntilTheExpiryHasPassedToTheMicrosecond)
{
    authtest::FakeClock time;
    AuthToken token("idToken", time.clock());
    token.setValue("token", 200, 3600, 300);

    // needsRefresh turns true only once now is strictly past the refresh time, 3300 s after
    // setValue.
    time.advance(3300);  // the refresh time itself
    EXPECT_FALSE(token.needsRefresh());
    time.advance(0, 1);
    EXPECT_TRUE(token.needsRefresh());
    EXPECT_TRUE(token.isValid());

    // 3300 s + 1 µs + 299.999999 s lands exactly on the 3600 s expiry, which still counts as
    // valid.
    time.advance(299, 999999);  // the expiry time itself
    EXPECT_TRUE(token.isValid());
    EXPECT_FALSE(token.isExpired());
    time.advance(0, 1);
    EXPECT_FALSE(token.isValid());
    EXPECT_TRUE(token.isExpired());
    // Expiry makes the record invalid but keeps its value.
    EXPECT_EQ("token", token.getValue());
}

TEST(AuthToken, LifetimeZeroKeepsTheTimes)
{
    authtest::FakeClock time;
    AuthToken fresh("idToken", time.clock());
    // Lifetime 0 on a fresh record means no expiry. Both times stay zero, so it never expires or
    // needs refresh, even 10^8 s later.
    fresh.setValue("forever", 200, 0, 300);
    time.advance(100000000);
    EXPECT_TRUE(fresh.isValid());
    EXPECT_FALSE(fresh.isExpired());
    EXPECT_FALSE(fresh.needsRefresh());
    EXPECT_EQ(ACE_Time_Value::zero, fresh.expiryTime());

    AuthToken timed("idToken", time.clock());
    timed.setValue("first", 200, 10, 0);
    const ACE_Time_Value expiry = timed.expiryTime();
    time.advance(5);
    // Lifetime 0 on a record that already has times leaves them as they were. "second" therefore
    // still expires 10 s after "first".
    timed.setValue("second", 200, 0, 0);
    EXPECT_EQ(expiry, timed.expiryTime());
    EXPECT_EQ(expiry, timed.refreshTime());
    EXPECT_EQ("second", timed.getValue());
    // 5 + 6 = 11 s is past the 10 s expiry kept from "first".
    time.advance(6);
    EXPECT_FALSE(timed.isValid());
}

TEST(AuthToken, ErrorKeepsTheValueButNotTheValidity)
{
    authtest::FakeClock time;
    AuthToken token("accessToken", "data", "data.example.net", "", time.clock());
    token.setValue("old", 200, 600, 0);
    // setError records status and text and makes the record invalid. It keeps the old value and
    // its expiry.
    token.setError(401, "The requested URL returned error: 401");
    EXPECT_FALSE(token.isValid());
    EXPECT_EQ("old", token.getValue());
    EXPECT_EQ(401, token.lastStatus());
    EXPECT_EQ("The requested URL returned error: 401", token.lastError());
    EXPECT_EQ(time.now() + ACE_Time_Value(600), token.expiryTime());

    token.setValue("new", 200, 600, 0);
    EXPECT_TRUE(token.isValid());
    // invalidate, like setError, keeps the value.
    token.invalidate();
    EXPECT_FALSE(token.isValid());
    EXPECT_EQ("new", token.getValue());
}

TEST(AuthToken, BackOffFollowsTheRecordsClock)
{
    authtest::FakeClock time;
    AuthToken token("idToken", time.clock());
    // Back-off and canRetry read the record's clock, so FakeClock steps decide when a retry is
    // allowed again.
    token.backOff();
    EXPECT_FALSE(token.canRetry());
    time.advance(16, 1);  // past the longest first delay
    EXPECT_TRUE(token.canRetry());
    token.backOff();
    EXPECT_FALSE(token.canRetry());
    // After the second back-off the current delay is 32 s. resetBackoff returns it to the 8 s
    // minimum and allows a retry at once.
    EXPECT_EQ(32, token.backoff().currentDelaySeconds());
    token.resetBackoff();
    EXPECT_TRUE(token.canRetry());
    EXPECT_EQ(8, token.backoff().currentDelaySeconds());
}

TEST(AuthToken, TokenFileHoldsExactlyTheLatestValue)
{
    ScratchDir dir;
    const std::filesystem::path file = dir.path() / "data.jwt";
    AuthToken token("accessToken", "data", "data.example.net", file.string());

    // Each setValue rewrites the file with exactly the token, readable by the owner alone (0600).
    EXPECT_TRUE(token.setValue("LONGTOKEN", 200, 600, 0));
    EXPECT_EQ("LONGTOKEN", readAll(file));
    struct stat before {};
    ASSERT_EQ(0, ::stat(file.c_str(), &before));
    EXPECT_EQ(0600u, before.st_mode & 07777);

    EXPECT_TRUE(token.setValue("S", 200, 600, 0));
    EXPECT_EQ("S", readAll(file));
    struct stat after {};
    ASSERT_EQ(0, ::stat(file.c_str(), &after));
    // Same inode after a shorter token: the file is rewritten in place and truncated, with no tail
    // of "LONGTOKEN" left.
    EXPECT_EQ(before.st_ino, after.st_ino);

    std::filesystem::remove(file);
    // writeFile alone recreates a removed file from the value in memory.
    EXPECT_TRUE(token.writeFile());
    EXPECT_EQ("S", readAll(file));
}

TEST(AuthToken, TokenFilePathOfAnEndpoint)
{
    // The directory is joined with "<endpoint>.jwt" with or without a trailing slash. An empty
    // directory gives an empty path, meaning no file.
    EXPECT_EQ("/var/lib/mirelund/auth/data.jwt", AuthToken::tokenFilePathFor("/var/lib/mirelund/auth/", "data"));
    EXPECT_EQ("/var/lib/mirelund/auth/data.jwt", AuthToken::tokenFilePathFor("/var/lib/mirelund/auth", "data"));
    EXPECT_EQ("", AuthToken::tokenFilePathFor("", "data"));
}

TEST(AuthToken, RecordWithoutPathWritesNothing)
{
    ScratchDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // Runs in the scratch directory so that any file made under a relative name would show in it.
    std::filesystem::current_path(dir.path());
    AuthToken token("accessToken", "data", "data.example.net", "");
    EXPECT_TRUE(token.setValue("token", 200, 600, 0));
    EXPECT_TRUE(token.writeFile());
    // The working directory is restored before the check, so a failing expectation cannot leave
    // the process elsewhere.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A file that cannot be written is logged (without the token) and the token
// stays usable in memory; nothing is thrown.
TEST(AuthToken, UnwritableFileKeepsTheTokenInMemory)
{
    ScratchDir dir;
    // Two unwritable paths: one under a directory that does not exist, and one that is itself a
    // directory.
    const std::string paths[] = {(dir.path() / "missing" / "data.jwt").string(), dir.path().string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The guard restores the log masks at the end of each iteration.
        vlqtest::LogStateGuard guard;
        vlqtest::LogStateGuard::setMasks(kAllLevels);
        AuthToken token("accessToken", "data", "data.example.net", path);
        vlqtest::StderrCapture capture;
        bool written = true;
        EXPECT_NO_THROW(written = token.setValue("secret-token-text", 200, 600, 0));
        const std::string log = capture.text();
        EXPECT_FALSE(written);
        EXPECT_TRUE(token.isValid());
        EXPECT_EQ("secret-token-text", token.getValue());
        // The error line names the path, but never the token text.
        EXPECT_NE(std::string::npos, log.find("AuthToken::writeFile) token file " + path + " not written")) << log;
        EXPECT_EQ(std::string::npos, log.find("secret-token-text")) << log;
        // A later writeFile fails the same way and reports false.
        EXPECT_FALSE(token.writeFile());
    }
}
