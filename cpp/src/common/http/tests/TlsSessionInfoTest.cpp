/*
 * Checks TlsSessionInfo against real handshakes over loopback. The suite makes one test CA and a
 * localhost leaf certificate in a temporary folder. Each case starts a TlsServer that serves that
 * chain on its own thread and a TlsClient whose handshake completes even when verification fails.
 * It then builds the record from the client's SSL and compares it with the files on disk. The
 * client must go before the server, since the server's thread waits for the client's close and the
 * server's destructor joins that thread.
 */
#include "TlsSessionInfo.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "Loopback.h"
#include "StreamLog.h"
#include "TestCa.h"

namespace fs = std::filesystem;
using httptest::StreamLog;

namespace {

// Reads the whole file as text, so it can be compared byte for byte with the PEM strings in the
// record.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

using CtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslPtr = std::unique_ptr<SSL, decltype(&SSL_free)>;

// A TLS server on 127.0.0.1 for one connection at a time, on its own
// thread: it completes the handshake and waits for the client to close.
class TlsServer {
public:
    TlsServer(const fs::path& chain, const fs::path& key) : ctx_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free)
    {
        // ready_ needs the context, the chain and key loaded, and a listening socket; only then
        // does the thread start, so a server that is not ready has nothing to join.
        ready_ = ctx_ && SSL_CTX_use_certificate_chain_file(ctx_.get(), chain.c_str()) == 1 &&
                 SSL_CTX_use_PrivateKey_file(ctx_.get(), key.c_str(), SSL_FILETYPE_PEM) == 1;
        listener_ = httptest::listenOnLoopback();
        ready_ = ready_ && listener_ >= 0;
        if (ready_)
            thread_ = std::thread([this] { serveOne(); });
    }
    // Joining blocks until serveOne returns, which happens once the client closes or a socket wait
    // runs out.
    ~TlsServer()
    {
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
    }
    bool ready() const { return ready_; }
    // Asked of the listener on each call; 0 if the listener could not be created.
    uint16_t port() const { return httptest::localPort(listener_); }

private:
    void serveOne()
    {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        // The accepted socket gets its own time limits, so a stalled handshake or read ends
        // instead of blocking the join.
        httptest::limitWaits(fd);
        SslPtr ssl(SSL_new(ctx_.get()), &SSL_free);
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) == 1) {
            char byte;
            // No byte is ever sent; the read returns when the client shuts down or closes, keeping
            // the connection up while the record is built.
            SSL_read(ssl.get(), &byte, 1); // until the client's close
            SSL_shutdown(ssl.get());
        }
        close(fd);
    }

    CtxPtr ctx_;
    int listener_ = -1;
    bool ready_ = false;
    std::thread thread_;
};

// A client connection to the server, handshake done, peer not verified (the
// verification result is what the record reports).
class TlsClient {
public:
    TlsClient(uint16_t port, const fs::path& trusted, int maxVersion)
        : ctx_(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free), ssl_(nullptr, &SSL_free)
    {
        if (!ctx_)
            return;
        // An empty path loads no CA, so this client cannot verify the chain the server sends.
        if (!trusted.empty())
            SSL_CTX_load_verify_locations(ctx_.get(), trusted.c_str(), nullptr);
        // SSL_VERIFY_NONE lets the handshake finish with an untrusted chain, while the
        // verification outcome is still kept for the record to report.
        SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_NONE, nullptr);
        // The version cap chooses TLS 1.3 or 1.2, which decides the cipher name each case expects.
        SSL_CTX_set_max_proto_version(ctx_.get(), maxVersion);
        fd_ = httptest::connectToLoopback(port);
        ssl_.reset(SSL_new(ctx_.get()));
        if (fd_ < 0 || !ssl_)
            return;
        SSL_set_fd(ssl_.get(), fd_);
        // SNI is always localhost, matching the certificate; the host given to the record is
        // separate.
        SSL_set_tlsext_host_name(ssl_.get(), "localhost");
        connected_ = SSL_connect(ssl_.get()) == 1;
    }
    ~TlsClient()
    {
        // close_notify is sent only after a finished handshake; it, or the close below, ends the
        // server's read.
        if (connected_)
            SSL_shutdown(ssl_.get());
        ssl_.reset();
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return connected_; }
    SSL* ssl() const { return ssl_.get(); }

private:
    CtxPtr ctx_;
    SslPtr ssl_;
    int fd_ = -1;
    bool connected_ = false;
};

// A CA and a "localhost" certificate it signed.
class TlsSessionInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Either side may still write (tickets, close_notify) after the other
        // has closed; that must fail the write, not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        // mkdtemp replaces the X's and creates the folder, which every test in the suite shares
        // until TearDownTestSuite removes it.
        char pattern[] = "/tmp/tls-session-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        const httptest::TestCa ca(dir_);
        // If openssl fails, the setup stops and reports the command that was run.
        ASSERT_TRUE(ca.ok()) << ca.command();
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
};

fs::path TlsSessionInfoTest::dir_;

} // namespace

// The record of a finished handshake, with the peer's chain trusted or not.
TEST_F(TlsSessionInfoTest, HandshakeOfATrustedOrUntrustedChain)
{
    // With no CA loaded, verification meets the self-signed CA inside the sent chain. Capped at
    // TLS 1.2 with an EC key, the cipher name contains ECDSA, while TLS 1.3 names start with TLS_.
    // The host is expected back unchanged in the record.
    const struct {
        const char* name;
        const char* host;
        bool trusted;        // the client trusts the test CA
        int maxVersion;
        long verifyError;    // what the record reports
        const char* version;
        const char* cipher;  // a pattern the cipher's name matches
    } cases[] = {
        {"trusted chain over TLS 1.3", "localhost", true, TLS1_3_VERSION, X509_V_OK, "TLSv1.3", "^TLS_"},
        {"untrusted chain over TLS 1.2", "127.0.0.1", false, TLS1_2_VERSION, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
         "TLSv1.2", "ECDSA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built per case; the client is declared second and destroyed first, so its close lets the
        // server's thread end before the server's destructor joins it.
        TlsServer server(dir_ / "chain.pem", dir_ / "leaf.key");
        ASSERT_TRUE(server.ready());
        TlsClient client(server.port(), c.trusted ? dir_ / "ca.pem" : fs::path(), c.maxVersion);
        ASSERT_TRUE(client.connected());

        StreamLog log;
        const TlsSessionInfo info(c.host, client.ssl(), log.stream());
        // A completed handshake is expected to log nothing.
        EXPECT_EQ("", log.text());
        EXPECT_EQ(c.host, info.host);
        EXPECT_EQ(X509_verify_cert_error_string(c.verifyError), info.verifyResult);
        EXPECT_EQ(c.version, info.version);
        EXPECT_TRUE(std::regex_search(info.cipher, std::regex(c.cipher))) << info.cipher;
        // The server sends leaf then CA, as in chain.pem, and the record keeps that order as PEM
        // text identical to the files.
        ASSERT_EQ(2u, info.peerChain.size());
        EXPECT_EQ(readFile(dir_ / "leaf.pem"), info.peerChain[0]);
        EXPECT_EQ(readFile(dir_ / "ca.pem"), info.peerChain[1]);
    }
}

TEST_F(TlsSessionInfoTest, NoSessionYet)
{
    CtxPtr ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_TRUE(ctx);
    SslPtr ssl(SSL_new(ctx.get()), &SSL_free);
    ASSERT_TRUE(ssl);

    StreamLog log;
    // An SSL that never handshook yields no cipher and no peer chain.
    const TlsSessionInfo beforeHandshake("h", ssl.get(), log.stream());
    EXPECT_EQ("", beforeHandshake.cipher);
    EXPECT_TRUE(beforeHandshake.peerChain.empty());

    // A null SSL leaves every field but host empty, and neither record logs anything.
    const TlsSessionInfo noSsl("h", nullptr, log.stream());
    EXPECT_EQ("h", noSsl.host);
    EXPECT_EQ("", noSsl.verifyResult);
    EXPECT_EQ("", noSsl.cipher);
    EXPECT_EQ("", noSsl.version);
    EXPECT_TRUE(noSsl.peerChain.empty());
    EXPECT_EQ("", log.text());
}
