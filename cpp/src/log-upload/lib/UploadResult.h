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
    // Why the upload failed when neither the status nor the log tell it: the
    // archive changed while it was read, or the server answered before the
    // whole archive was sent. Empty otherwise.
    std::string error;
};

// 200, 201 and 204 are an accepted upload; every other status is not.
bool isUploadSuccess(int64_t status);
