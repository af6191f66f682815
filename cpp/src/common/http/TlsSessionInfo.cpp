/*
 * Builds a TlsSessionInfo record from an OpenSSL session. The constructor stores the host, then
 * describe reads the verification text, cipher and version, and writes each peer certificate to
 * PEM through one reused memory BIO. describe may throw: std::bad_alloc when the BIO cannot be
 * made, or an exception from string growth. The noexcept constructor catches it, logs it and keeps
 * whatever was filled before the throw.
 */
#include "TlsSessionInfo.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <new>
#include <ostream>

#include "LogUtil.h"

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The PEM text of one certificate; empty when it cannot be written.
std::string pemOf(BIO* bio, X509* certificate)
{
    // BIO_reset empties the memory BIO after every certificate, whether or not the write worked,
    // so the next call reads only its own PEM text.
    std::string text;
    if (PEM_write_bio_X509(bio, certificate) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        if (data != nullptr && length > 0)
            text.assign(data, static_cast<size_t>(length));
    }
    (void)BIO_reset(bio);
    return text;
}

} // namespace

TlsSessionInfo::TlsSessionInfo(std::string hostName, SSL* ssl, VLQ::LogStream& log) noexcept
    : host(std::move(hostName))
{
    if (ssl == nullptr)
        return;
    try {
        describe(ssl);
    } catch (const std::exception& e) {
        // Logging has its own try so that no exception leaves the noexcept constructor, which
        // would end the program.
        try {
            log.start(LogUtil::ERR, "TlsSessionInfo::TlsSessionInfo");
            log << "failed to describe the TLS session with " << host << ": " << e.what() << std::endl;
            log.flush();
        } catch (...) {
        }
    }
}

void TlsSessionInfo::describe(SSL* ssl)
{
    verifyResult = X509_verify_cert_error_string(SSL_get_verify_result(ssl));
    // SSL_CIPHER_get_name names a missing cipher "(NONE)"; the record leaves it empty.
    if (const SSL_CIPHER* current = SSL_get_current_cipher(ssl))
        cipher = SSL_CIPHER_get_name(current);
    if (const char* name = SSL_get_version(ssl))
        version = name;

    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (chain == nullptr)
        return;
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio)
        throw std::bad_alloc();
    // A certificate slot that reads as null ends the copy, so peerChain keeps, in order, only the
    // certificates before it.
    const int count = sk_X509_num(chain);
    peerChain.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        X509* certificate = sk_X509_value(chain, i);
        if (certificate == nullptr)
            break;
        peerChain.push_back(pemOf(bio.get(), certificate));
    }
}
