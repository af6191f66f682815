#pragma once
// Starts and stops the python fixtures of tests/fixtures (see the README
// there) from GoogleTest tests and reads what they recorded.
//
//   httptest::HttpServer server({httptest::Reply{201}});
//   ASSERT_TRUE(server.ready()) << server.startError();
//   ... request server.url("/upload") ...
//   std::vector<Json::Value> requests = server.records();
//
// Each fixture is a child process in a scratch folder of its own. Starting
// waits at most START_SECONDS for its "READY" line; the destructor ends it
// (SIGTERM, then SIGKILL after STOP_SECONDS), and the child is killed by the
// kernel should the test process die first. Needs jsoncpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/json.h>

#include "ScratchDir.h"

#ifndef VLQ_PYTHON3
#define VLQ_PYTHON3 "python3"
#endif

namespace httptest {

// The folder of the python fixtures.
inline std::filesystem::path fixtureDir()
{
    if (const char* source = std::getenv("VLQ_SOURCE_DIR"))
        return std::filesystem::path(source) / "cpp/src/common/http/tests/fixtures";
    return "fixtures"; // tests run in their tests/ folder
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces a file at once, so that a reader never sees half of it.
inline void writeTextAtomically(const std::filesystem::path& path, const std::string& text)
{
    const std::filesystem::path temporary = path.string() + ".new";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::rename(temporary, path);
}

// One JSON value per line of the file.
inline std::vector<Json::Value> readJsonLines(const std::filesystem::path& path)
{
    std::vector<Json::Value> values;
    std::istringstream lines(readText(path));
    std::string line;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    while (std::getline(lines, line)) {
        Json::Value value;
        std::string errors;
        if (!line.empty() && reader->parse(line.data(), line.data() + line.size(), &value, &errors))
            values.push_back(value);
    }
    return values;
}

// A fixture script run with python3, its standard output read up to "READY".
class FixtureProcess {
public:
    static constexpr int START_SECONDS = 10;
    static constexpr int STOP_SECONDS = 3;

    FixtureProcess(const std::string& script, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = {VLQ_PYTHON3, (fixtureDir() / script).string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        start(command);
        if (pid_ > 0)
            waitForReady();
    }
    ~FixtureProcess() { stop(); }
    FixtureProcess(const FixtureProcess&) = delete;
    FixtureProcess& operator=(const FixtureProcess&) = delete;

    bool ready() const { return ready_; }
    uint16_t port() const { return port_; }
    // Why it is not ready: the lines it printed and what went wrong.
    const std::string& startError() const { return error_; }

    void stop()
    {
        if (output_ >= 0)
            close(output_);
        output_ = -1;
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STOP_SECONDS);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

private:
    void start(const std::vector<std::string>& command)
    {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(pipeEnds[1], STDOUT_FILENO);
            close_range(3, ~0U, 0);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        output_ = pipeEnds[0];
        if (pid_ < 0)
            error_ = "fork failed";
    }

    void waitForReady()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(START_SECONDS);
        std::string pending;
        while (!ready_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wanted{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&wanted, 1, static_cast<int>(left.count())) <= 0) {
                error_ += "no READY line within " + std::to_string(START_SECONDS) + " s";
                return;
            }
            char chunk[256];
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0) {
                error_ += "the fixture ended before READY";
                return;
            }
            pending.append(chunk, static_cast<size_t>(got));
            for (size_t end; !ready_ && (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                error_ += line + "\n";
                if (line.rfind("PORT ", 0) == 0)
                    port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
                ready_ = line == "READY" && port_ != 0;
            }
        }
        error_.clear();
    }

    pid_t pid_ = -1;
    int output_ = -1;
    uint16_t port_ = 0;
    bool ready_ = false;
    std::string error_;
};

// One answer of the scripted server.
struct Reply {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    Reply(int status = 200, std::string body = std::string(), Headers headers = Headers(), double delay = 0)
        : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay)
    {
    }
    // Closes the connection without any answer.
    static Reply dropped()
    {
        Reply reply;
        reply.drop = true;
        return reply;
    }

    // Answers as soon as the request head is read, without "100 Continue"
    // and without reading the body.
    static Reply early(int status)
    {
        Reply reply(status);
        reply.answerEarly = true;
        return reply;
    }

    int status;
    std::string body;
    Headers headers;
    double delay;      // seconds before the answer
    bool drop = false;
    bool answerEarly = false;
    // A body of this many zero bytes instead of `body`; negative: endless.
    std::optional<int64_t> stream;
};

// The certificate and key an HTTPS fixture serves.
struct ServerTls {
    std::filesystem::path chain;
    std::filesystem::path key;
};

// A fixture that records requests as JSON lines in its scratch folder.
class RecordingFixture {
public:
    bool ready() const { return process_->ready(); }
    uint16_t port() const { return process_->port(); }
    const std::string& startError() const { return process_->startError(); }
    // Every request so far, in arrival order (fields: see fixturelib.py).
    std::vector<Json::Value> records() const { return readJsonLines(recordFile()); }
    void stop() { process_->stop(); }

protected:
    std::filesystem::path recordFile() const { return dir_.path() / "records.jsonl"; }
    void start(const std::string& script, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--record", recordFile().string()});
        process_ = std::make_unique<FixtureProcess>(script, arguments);
    }

    ScratchDir dir_;
    std::unique_ptr<FixtureProcess> process_;
};

// http_server.py: answers from a script of replies (the last one repeats).
class HttpServer : public RecordingFixture {
public:
    explicit HttpServer(const std::vector<Reply>& script = {}, const std::optional<ServerTls>& tls = std::nullopt)
        : tls_(tls.has_value())
    {
        setScript(script);
        std::vector<std::string> arguments = {"--script", scriptFile().string()};
        if (tls)
            arguments.insert(arguments.end(), {"--tls-cert", tls->chain.string(), "--tls-key", tls->key.string()});
        start("http_server.py", arguments);
    }

    // Takes effect at the next request (replies count on from there).
    void setScript(const std::vector<Reply>& script)
    {
        Json::Value replies(Json::arrayValue);
        for (const Reply& reply : script) {
            Json::Value entry;
            entry["status"] = reply.status;
            entry["body"] = reply.body;
            entry["delay"] = reply.delay;
            entry["drop"] = reply.drop;
            entry["early"] = reply.answerEarly;
            if (reply.stream)
                entry["stream"] = Json::Int64(*reply.stream);
            entry["headers"] = Json::Value(Json::arrayValue);
            for (const auto& [name, value] : reply.headers) {
                Json::Value header(Json::arrayValue);
                header.append(name);
                header.append(value);
                entry["headers"].append(header);
            }
            replies.append(entry);
        }
        writeTextAtomically(scriptFile(), Json::writeString(Json::StreamWriterBuilder(), replies));
    }

    // "http(s)://127.0.0.1:<port>" and the path.
    std::string url(const std::string& path = "/") const
    {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
    }

private:
    std::filesystem::path scriptFile() const { return dir_.path() / "script.json"; }
    bool tls_;
};

// proxy_server.py: tunnels or forwards to loopback targets, or answers every
// request with a fixed status, or asks for Basic credentials.
class ProxyServer : public RecordingFixture {
public:
    // status: answer every request with it (0: tunnel and forward);
    // auth: "user:password" required as Basic credentials (empty: none).
    explicit ProxyServer(int status = 0, const std::string& auth = std::string())
    {
        std::vector<std::string> arguments;
        if (status != 0)
            arguments.insert(arguments.end(), {"--status", std::to_string(status)});
        if (!auth.empty())
            arguments.insert(arguments.end(), {"--auth", auth});
        start("proxy_server.py", arguments);
    }
};

// tinyproxy_fixture.py: Debian's tinyproxy on a free loopback port.
class Tinyproxy {
public:
    // auth: "user:password" required as Basic credentials; empty: none.
    explicit Tinyproxy(const std::string& auth = std::string())
    {
        std::vector<std::string> arguments = {"--dir", dir_.path().string()};
        if (!auth.empty())
            arguments.insert(arguments.end(), {"--auth", auth});
        process_ = std::make_unique<FixtureProcess>("tinyproxy_fixture.py", arguments);
    }
    bool ready() const { return process_->ready(); }
    uint16_t port() const { return process_->port(); }
    const std::string& startError() const { return process_->startError(); }
    // tinyproxy's own log.
    std::string log() const { return readText(dir_.path() / "tinyproxy.log"); }

private:
    ScratchDir dir_;
    std::unique_ptr<FixtureProcess> process_;
};

// A loopback port on which nothing listens (bound, then released).
inline uint16_t closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The value of the first header of that name (any case); empty when absent.
inline std::string headerOf(const Json::Value& record, const std::string& name)
{
    for (const Json::Value& header : record["headers"]) {
        const std::string key = header[0].asString();
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return header[1].asString();
    }
    return std::string();
}

} // namespace httptest
