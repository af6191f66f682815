// The Authorizer's refreshing worker against the local token service over
// HTTPS on 127.0.0.1 (root: the test CA is the trusted store of a private
// mount namespace). The test's thread starts the worker, so the worker
// shares that namespace. Token lives and back-offs run on a fake clock that
// the tests step, and a test that needs a pass asks for one and waits for its
// end, so no test waits out a token's life, a back-off or a settling time.
// These tests also run under ThreadSanitizer.
#include "Authorizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AuthorizerTestSupport.h"
#include "FakeClock.h"
#include "Fixture.h"
#include "LogCapture.h"
#include "MThreadWakeup.h"
#include "ScratchDir.h"
#include "TaskTestSupport.h"
#include "TokenServiceTest.h"

using authtest::kDataHost;
using nettest::pollUntil;

namespace {

// A wake-up that the test sent, numbered, so that the test knows when the
// pass it asked for has ended.
struct PassRequest : VLQ::MThreadWakeup {
    explicit PassRequest(int n) : number(n) {}
    int number;
};

// An Authorizer whose worker the test starts. It stops the worker in its
// own destructor, before its hook goes.
class Worker : public authtest::Probe {
public:
    using Probe::Probe;
    ~Worker() override { stop(true); }
    using Authorizer::canRequest;
    using Authorizer::endpointNames;
    using Authorizer::heldTokens;
    using Authorizer::onInvalidTokens;
    using Authorizer::refreshRequested_;

    // False: passes only at start and on wake-ups, none on idle time. Set
    // before start.
    bool idlePasses = true;
    // Runs in every walk of the endpoint map, at each record. Set before start.
    std::function<void(const std::string&)> walkAction;

    void onTimeout() override
    {
        if (idlePasses) {
            Authorizer::onTimeout();
        }
    }
    void onMessage(const QueuedMsg& entry) override
    {
        Authorizer::onMessage(entry);
        if (const auto request = std::dynamic_pointer_cast<PassRequest>(entry.message)) {
            passesDone_ = request->number;
        }
    }
    void onEndpointWalk(const std::string& endpointName) override
    {
        if (walkAction) {
            walkAction(endpointName);
        }
    }

    // Wakes the worker and waits until the pass of that wake-up ended, so
    // every message queued before it was handled too. For the test's thread.
    bool pass()
    {
        const int number = ++passesAsked_;
        send(QueuedMsg(std::make_shared<PassRequest>(number)));
        return pollUntil([&] { return passesDone_.load() >= number; });
    }

    // The endpoint's status and token, read as any other thread reads them.
    std::pair<long, std::string> token(const std::string& endpointName)
    {
        std::string text;
        const long status = getToken(endpointRecord(endpointName), text);
        return {status, text};
    }
    bool isReady() const { return ready_.load() != 0; }
    // Token files for the endpoints added from now on go there (what an
    // appliance's token path does). Set before start.
    void useTokenPath(const std::string& path) { tokenPath_ = path; }

private:
    int passesAsked_ = 0;
    std::atomic<int> passesDone_{0};
};

Json::Value script(const std::string& text)
{
    return authtest::parseJson(text);
}

std::string bearerOf(const Json::Value& record)
{
    const std::string value = httptest::headerOf(record, "Authorization");
    return value.rfind("Bearer ", 0) == 0 ? value.substr(7) : std::string();
}

std::string audienceOf(const Json::Value& record)
{
    return authtest::parseJson(authtest::bodyOf(record))["audience"][0].asString();
}

std::pair<long, std::string> issued(const Json::Value& record)
{
    return {200, record["issued"].asString()};
}

class BackgroundRefresh : public authtest::TokenServiceTest {
protected:
    // The Comms Endpoint at 127.0.0.1 (record "comms"), then the others.
    std::unique_ptr<Worker> workerFor(uint16_t port, const std::vector<QsrConfigOptions::Endpoint>& others = {},
                                      int marginSeconds = 0) const
    {
        std::vector<QsrConfigOptions::Endpoint> endpoints = {authtest::endpoint("comms", "127.0.0.1", port)};
        endpoints.insert(endpoints.end(), others.begin(), others.end());
        return std::make_unique<Worker>(config_.path(), "", marginSeconds, endpoints, authtest::kVersion,
                                        std::weak_ptr<TaskWatchdog>(), time_.clock());
    }

    // What the service recorded once it got at least `count` requests.
    static std::vector<Json::Value> recordsOnceAtLeast(const authtest::TokenService& service, size_t count)
    {
        std::vector<Json::Value> records;
        EXPECT_TRUE(pollUntil([&] {
            records = service.records();
            return records.size() >= count;
        })) << "fewer than " << count << " requests";
        return records;
    }

    static void expectAllGood(const std::vector<Json::Value>& records)
    {
        for (const Json::Value& record : records) {
            EXPECT_EQ(Json::Value(Json::arrayValue), record["problems"]) << record;
        }
    }

    // The clock of every token record and back-off; it outlives the workers.
    authtest::FakeClock time_;
};

} // namespace

TEST_F(BackgroundRefresh, NewEndpointsTokenArrivesAfterTheWakeUp)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = workerFor(service->port());
    authorizer->idlePasses = false; // only the wake-up can bring the new token
    authorizer->start();
    ASSERT_TRUE(pollUntil([&] { return authorizer->isReady(); }));
    // The first pass: the ID token and the Comms Endpoint's own access token.
    ASSERT_EQ(2u, service->records().size());

    std::string token = "untouched";
    EXPECT_EQ(0, authorizer->addEndpointAndGetToken(kDataHost, "data", token));
    EXPECT_EQ("untouched", token);
    ASSERT_TRUE(pollUntil([&] { return authorizer->addEndpointAndGetToken(kDataHost, "data", token) == 200; }));

    const std::vector<Json::Value> records = service->records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("accessToken", records[2]["kind"].asString());
    EXPECT_EQ(std::string("https://") + kDataHost, audienceOf(records[2]));
    // The current ID token is the bearer; it is not fetched again.
    EXPECT_EQ(records[0]["issued"].asString(), bearerOf(records[2]));
    EXPECT_EQ(records[2]["issued"].asString(), token);
    expectAllGood(records);
}

TEST_F(BackgroundRefresh, OnlyWhatIsDueIsRequested)
{
    // The Comms Endpoint's first access token lives 8 s: with a margin of 2 s
    // it is due for refresh after 6 s, while still valid. All else lives 1 h.
    const auto service = startService(options(script(R"([{}, {"fields": {"expiresIn": 8}}])")));
    ASSERT_TRUE(service->ready());
    const auto authorizer = workerFor(service->port(), {authtest::dataEndpoint()}, 2);
    authorizer->start();
    ASSERT_TRUE(pollUntil([&] { return authorizer->isReady(); }));
    // A success leaves no back-off behind, also the first one of a record.
    EXPECT_TRUE(authorizer->canRequest(authorizer->endpointRecord("comms")));
    ASSERT_EQ(3u, service->records().size());

    // At the refresh time itself nothing is due yet.
    time_.advance(6);
    ASSERT_TRUE(authorizer->pass());
    ASSERT_EQ(3u, service->records().size());
    // Just after it, a pass on idle time refreshes that token alone, while
    // it is valid: the clock stays short of its expiry.
    time_.advance(0, 1);
    recordsOnceAtLeast(*service, 4);
    ASSERT_TRUE(authorizer->pass());
    const std::vector<Json::Value> records = service->records();
    ASSERT_EQ(4u, records.size());
    const char* const kinds[] = {"idToken", "accessToken", "accessToken", "accessToken"};
    const std::string audiences[] = {"", "https://127.0.0.1", std::string("https://") + kDataHost,
                                     "https://127.0.0.1"};
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kinds[i], records[i]["kind"].asString());
        EXPECT_EQ(audiences[i], audienceOf(records[i]));
        EXPECT_EQ(records[0]["issued"].asString(), bearerOf(records[i]));
    }
    EXPECT_EQ(issued(records[3]), authorizer->token("comms"));
    EXPECT_EQ(issued(records[2]), authorizer->token("data"));
    expectAllGood(records);
}

TEST_F(BackgroundRefresh, FailedRequestBacksOff)
{
    const struct {
        const char* name;
        const char* script;
        size_t sent;        // requests of the first pass
        bool ready;         // the pass had an ID token
        long commsStatus;   // the Comms Endpoint's access token afterwards
        long dataStatus;    // the Data Endpoint's
        bool waitForRetry;  // also wait for the retry after the back-off
    } cases[] = {
        // The access tokens are not touched without an ID token.
        {"ID token refused", R"([{"status": 500, "body": "oops"}])", 1, false, 0, 0, false},
        {"access token refused", R"([{}, {"status": 500, "body": "oops"}])", 3, true, 500, 200, true},
    };
    const std::regex backoffLine(R"(backoff remaining = (\d+) seconds)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = startService(options(script(c.script)));
        ASSERT_TRUE(service->ready());
        const auto authorizer = workerFor(service->port(), {authtest::dataEndpoint()});
        authorizer->idlePasses = false;
        vlqtest::StderrCapture capture;
        authorizer->start();
        ASSERT_TRUE(authorizer->pass());
        EXPECT_EQ(c.sent, service->records().size());
        // The back-off lasts 8 s at least: passes until then send nothing
        // for the failed record.
        time_.advance(8);
        ASSERT_TRUE(authorizer->pass());
        std::vector<Json::Value> records = service->records();
        EXPECT_EQ(c.sent, records.size());
        EXPECT_EQ(c.ready, authorizer->isReady());
        EXPECT_EQ(c.commsStatus, authorizer->token("comms").first);
        EXPECT_EQ(c.dataStatus, authorizer->token("data").first);

        if (c.waitForRetry) {
            // It lasts 16 s at most.
            time_.advance(8, 1);
            ASSERT_TRUE(authorizer->pass());
            records = service->records();
            ASSERT_EQ(c.sent + 1, records.size());
            EXPECT_EQ("https://127.0.0.1", audienceOf(records.back()));
            EXPECT_EQ(issued(records.back()), authorizer->token("comms"));
        }
        authorizer->stop(true);
        const std::string log = capture.text();
        const std::vector<std::string> lines = authtest::messages(log, "DBG", "Authorizer::canRequest");
        EXPECT_LE(2u, lines.size()) << log;
        for (const std::string& line : lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, backoffLine)) << line;
            EXPECT_LE(std::stoi(match[1]), 16) << line;
        }
    }
}

TEST_F(BackgroundRefresh, InvalidationRefetchesEverythingOnce)
{
    const struct {
        const char* name;
        bool idle;  // invalidate after the first pass; else within it, before its access token request
        int calls;  // calls in a row, all before the worker takes the first
    } cases[] = {
        {"while idle", true, 1},
        {"while a pass runs", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = startService(options());
        ASSERT_TRUE(service->ready());
        const auto authorizer = workerFor(service->port());
        auto invalidate = [&] {
            for (int i = 0; i < c.calls; ++i) {
                authorizer->invalidateTokens();
            }
        };
        // The first pass walks the endpoints once, after it looked at the
        // refresh request and before it asks for the access token.
        std::atomic<bool> walked(false);
        if (!c.idle) {
            authorizer->walkAction = [&](const std::string&) {
                if (!walked.exchange(true)) {
                    invalidate();
                }
            };
        }
        authorizer->start();
        if (c.idle) {
            ASSERT_TRUE(pollUntil([&] { return authorizer->isReady(); }));
            ASSERT_EQ(2u, service->records().size());
            invalidate();
        }

        recordsOnceAtLeast(*service, 4);
        ASSERT_TRUE(authorizer->pass());
        const std::vector<Json::Value> records = service->records();
        ASSERT_EQ(4u, records.size());
        EXPECT_EQ("idToken", records[2]["kind"].asString());
        EXPECT_EQ("accessToken", records[3]["kind"].asString());
        EXPECT_EQ(records[2]["issued"].asString(), bearerOf(records[3]));
        // Not the token of the first pass, even one that was answered after the call.
        EXPECT_EQ(issued(records[3]), authorizer->token("comms"));
        expectAllGood(records);
    }
}

TEST_F(BackgroundRefresh, StoppingWhileARequestRuns)
{
    // The Comms Endpoint's access token answers after 3 s; the Data
    // Endpoint's would come next in the same pass.
    const auto service = startService(options(script(R"([{}, {"delay": 3}])")));
    ASSERT_TRUE(service->ready());
    const auto authorizer = workerFor(service->port(), {authtest::dataEndpoint()});
    authorizer->start();
    recordsOnceAtLeast(*service, 2);

    const auto begun = std::chrono::steady_clock::now();
    authorizer->stop(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // The running request ends with its answer, not at its time limit (50 s).
    EXPECT_LT(seconds, 30.0);
    const std::vector<Json::Value> records = service->records();
    EXPECT_EQ(2u, records.size()); // no request started after the stop
    ASSERT_LE(2u, records.size());
    EXPECT_EQ(issued(records[1]), authorizer->token("comms"));
    EXPECT_EQ(0, authorizer->token("data").first);

    std::string token = "untouched";
    EXPECT_EQ(-1, authorizer->addEndpointAndGetToken("late.invalid", "late", token));
    EXPECT_EQ("untouched", token);
    authorizer->invalidateTokens(); // nobody to wake: dropped
    EXPECT_EQ(2u, service->records().size());
}

TEST_F(BackgroundRefresh, ManyThreadsAddEndpointsDuringPasses)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = workerFor(service->port());
    authorizer->start();

    constexpr int kThreads = 8;
    constexpr int kEach = 5;
    auto nameOf = [](int thread, int i) { return "e" + std::to_string(thread) + "-" + std::to_string(i); };
    std::atomic<int> newRecords(0);
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        adders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = nameOf(t, i);
                std::string token;
                if (authorizer->addEndpointAndGetToken(name + ".invalid", name, token) == 0) {
                    ++newRecords;
                }
                authorizer->token("comms");
                if (t == 0) {
                    authorizer->invalidateTokens();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    for (std::thread& adder : adders) {
        adder.join();
    }
    EXPECT_EQ(kThreads * kEach, newRecords.load());

    // Every endpoint has a token once no refetch is pending and a pass ended.
    auto settled = [&] {
        if (authorizer->refreshRequested_.load() != 0 || !authorizer->isReady()) {
            return false;
        }
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kEach; ++i) {
                if (authorizer->token(nameOf(t, i)).first != 200) {
                    return false;
                }
            }
        }
        return true;
    };
    ASSERT_TRUE(pollUntil(settled));
    const std::vector<Json::Value> records = service->records();
    expectAllGood(records);
    // Each holds the token last issued for its audience.
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = nameOf(t, i);
            SCOPED_TRACE(name);
            std::pair<long, std::string> last;
            for (const Json::Value& record : records) {
                if (record["kind"].asString() == "accessToken" && audienceOf(record) == "https://" + name + ".invalid") {
                    last = issued(record);
                }
            }
            EXPECT_EQ(last, authorizer->token(name));
        }
    }
}

TEST_F(BackgroundRefresh, UnwritableTokenFileLeavesTheWorkerRunning)
{
    const auto service = startService(options());
    ASSERT_TRUE(service->ready());
    const auto authorizer = workerFor(service->port());
    // A directory that does not exist: no token file can be opened there.
    const ScratchDir scratch;
    authorizer->useTokenPath((scratch.path() / "missing").string() + "/");
    std::string token;
    ASSERT_EQ(0, authorizer->addEndpointAndGetToken(kDataHost, "data", token));
    vlqtest::StderrCapture capture;
    authorizer->start();
    ASSERT_TRUE(pollUntil([&] { return authorizer->token("data").first == 200; }));

    // The worker goes on: a later endpoint still gets its token.
    ASSERT_EQ(0, authorizer->addEndpointAndGetToken("later.invalid", "later", token));
    ASSERT_TRUE(pollUntil([&] { return authorizer->token("later").first == 200; }));
    const std::vector<Json::Value> records = service->records();
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ(issued(records[2]), authorizer->token("data"));
    EXPECT_EQ(issued(records[3]), authorizer->token("later"));
    authorizer->stop(true);
    const std::string log = capture.text();
    EXPECT_EQ(2u, authtest::messages(log, "ERR", "AuthToken::writeFile").size()) << log;
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "missing"));
}

// A walk of the endpoint map (the names a pass requests, an invalidation)
// holds the lock that other threads add endpoints under: an endpoint added
// meanwhile waits until the walk ends, and the walk never sees it. A second
// thread adds one while the walk stands at its first record; an unguarded
// walk would let it through at once.
TEST(EndpointMapWalk, AnEndpointAddedMeanwhileWaitsForTheWalk)
{
    const struct {
        const char* name;
        std::function<void(Worker&)> walk;
    } walks[] = {
        {"names of a pass", [](Worker& authorizer) { EXPECT_EQ(2u, authorizer.endpointNames().size()); }},
        {"invalidation", [](Worker& authorizer) { authorizer.onInvalidTokens(); }},
        // The bearer, the security and ID tokens, then one per endpoint.
        {"tokens held", [](Worker& authorizer) { EXPECT_EQ(5u, authorizer.heldTokens("").size()); }},
    };
    for (const auto& c : walks) {
        SCOPED_TRACE(c.name);
        const authtest::ConfigDir config;
        Worker authorizer(config.path(), "", 0, {authtest::endpoint("comms", "127.0.0.1"), authtest::dataEndpoint()},
                          authtest::kVersion);
        std::thread adder;
        std::atomic<bool> added(false);
        bool addedDuringWalk = false;
        authorizer.walkAction = [&](const std::string&) {
            if (adder.joinable()) {
                return;
            }
            adder = std::thread([&] {
                authorizer.addEndpoint("late.invalid", "late");
                added = true;
            });
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!added && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            addedDuringWalk = added;
        };
        c.walk(authorizer);
        ASSERT_TRUE(adder.joinable());
        adder.join();
        authorizer.walkAction = nullptr;
        EXPECT_FALSE(addedDuringWalk);
        EXPECT_EQ(3u, authorizer.endpointNames().size());
    }
}

// A negative refresh margin counts as none: the refresh falls on the expiry,
// never half the lifetime early as a margin wrapped to a huge one would.
TEST(RefreshMargin, ANegativeMarginIsNone)
{
    const struct {
        int margin;
        time_t refreshAfter;
    } cases[] = {{-1, 600}, {INT_MIN, 600}, {0, 600}, {100, 500}};
    const authtest::ConfigDir config;
    authtest::FakeClock time;
    authtest::Probe authorizer(config.path(), "", 0, {}, authtest::kVersion, std::weak_ptr<TaskWatchdog>(),
                               time.clock());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.margin);
        authorizer.setTokenValue(authorizer.idToken_, "id", 200, 600, c.margin);
        EXPECT_EQ(time.now() + ACE_Time_Value(600), authorizer.idToken_.expiryTime());
        EXPECT_EQ(time.now() + ACE_Time_Value(c.refreshAfter), authorizer.idToken_.refreshTime());
    }
}
