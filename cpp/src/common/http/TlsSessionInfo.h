#pragma once
// TlsSessionInfo: what an established TLS connection to one host looked like:
// OpenSSL's verification result text, cipher, protocol version and the
// peer's certificate chain as PEM texts (in OpenSSL's order). Making a record
// never throws, so it can be done inside a libcurl callback; a failure is
// logged and leaves the rest of the record empty.
#include <string>
#include <vector>

#include <openssl/types.h>

#include "LogStream.h"

class TlsSessionInfo {
public:
    // ssl may be null: the record then holds the host alone.
    TlsSessionInfo(std::string host, SSL* ssl, VLQ::LogStream& log) noexcept;

    std::string host;
    std::string verifyResult;
    std::vector<std::string> peerChain;
    std::string cipher;
    std::string version;

private:
    void describe(SSL* ssl);
};
