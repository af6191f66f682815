#pragma once
// LogArchiveUploader: sends one archive file as one multipart/form-data POST
// (HTTP/1.1, the part "file") with a bearer token and the archive's SHA-256 in
// two headers, and reports the outcome as an UploadResult.
//
// Promises:
// - Nothing throws on bad input or a failed transfer; every failure is one log
//   line (label "LogArchiveUploader::upload") and a result whose error says
//   why in one line.
// - A token that is empty after trimming its right end, or that holds a byte
//   outside 0x21..0x7E (which could add header lines), is refused before the
//   archive is read: status 0, no digest. So is an archive that cannot be
//   hashed (one that ends before the size seen at open, say).
// - What is sent is what was hashed: the digest and the body are both read
//   from the one descriptor of the InputFile, exactly the size seen at open,
//   streamed and never held whole. A file that ends early stops the transfer;
//   one whose size, modification or change time differ after the transfer
//   from what was seen at open fails the upload (UploadResult::error says so).
// - Success also needs the whole request body handed to the connection: a
//   server that answers before reading the archive gets no success.
// - At most 64 KiB of the server's answer is kept; the rest is dropped.
// - Proxies come from ProxyManager only with use-system-proxy; otherwise the
//   request goes direct, whatever the proxy environment variables say.
// - upload() keeps no state: it may be called again (with a fresh token).
#include <cstdint>
#include <filesystem>
#include <string>

#include "InputFile.h"
#include "UploadResult.h"

class LogArchiveUploader {
public:
    // Seconds; a transfer timeout of 0 means no limit.
    LogArchiveUploader(uint32_t connectTimeout, uint32_t transferTimeout, bool useSystemProxy);

    // The remote name is sanitized (IoUtil::sanitizeFileName); when what is
    // left is not a usable identifier, the archive is stored under its own
    // file name after a warning, as it is for an empty remote name. Success
    // means the request completed with status 200, 201 or 204, the whole
    // archive was sent and it did not change meanwhile.
    UploadResult upload(const std::string& url, const InputFile& archive, const std::string& token,
                        const std::string& remoteName) const;
    // The same for an archive opened here for this one upload.
    UploadResult upload(const std::string& url, const std::filesystem::path& archive, const std::string& token,
                        const std::string& remoteName) const;

    // The most of the server's answer that is kept.
    static constexpr long kMaxAnswerBytes = 64L * 1024L;

    uint32_t connectTimeout;
    uint32_t transferTimeout;
    bool useSystemProxy;
};
