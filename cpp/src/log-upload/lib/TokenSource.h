#pragma once
// TokenSource: where the bearer token of an upload comes from, as the
// program's settings decide it before anything is sent. A plain value.
#include <cstdint>
#include <string>

enum class TokenSourceKind : int32_t {
    TokenFile = 0,     // the file named by log-upload-bearer-token-file
    OnDiskToken = 1,   // the Data Endpoint's token file kept by the monitoring point's authorizer
    CommsEndpoint = 2, // requested from the Comms Endpoint at run time
};

struct TokenSource {
    TokenSourceKind kind = TokenSourceKind::TokenFile;
    std::string token; // as read from the file (untrimmed); empty when not read
    std::string path;  // the token file (TokenFile, OnDiskToken), else empty
    std::string note;  // CommsEndpoint: why no on-disk token is used; else empty
    std::string fault; // OnDiskToken: why the token read from the file cannot be sent; else empty
};
