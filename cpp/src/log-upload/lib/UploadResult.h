#pragma once
// UploadResult: the outcome of one archive upload, and the rule by which an
// HTTP status counts as an accepted upload. A plain value.
#include <cstdint>
#include <string>

struct UploadResult {
    bool success = false;
    // HTTP status of the response; 0 when no request was sent or no response arrived.
    int64_t status = 0;
    // SHA-256 of the archive, 64 lower-case hex digits; empty when nothing was sent.
    std::string sha256;
    // Why the upload failed, one line: the token or the archive could not be
    // used, the archive changed while it was read, the server answered a
    // status that is no success or before the whole archive was sent, or
    // libcurl's account of a failed transfer. Empty on success.
    std::string error;
};

// 200, 201 and 204 are an accepted upload; every other status is not.
bool isUploadSuccess(int64_t status);
