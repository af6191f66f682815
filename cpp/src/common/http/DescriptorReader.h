#pragma once
// DescriptorReader: the source from which libcurl reads one multipart part:
// the first `size` bytes of a descriptor, read with pread from an offset of
// its own (the descriptor's position is never used), rewound when libcurl
// seeks back for another attempt, never read beyond `size`.
//
// A descriptor that ends before `size` (the file shrank) or fails to read ends
// the transfer at once with libcurl's abort, after an ERR line on the
// request's stream: the body would otherwise stay shorter than announced and
// leave the request waiting for bytes that never come.
#include <cstdint>

#include <curl/curl.h>

namespace VLQ {

class CurlRequest;

class DescriptorReader {
public:
    DescriptorReader(const CurlRequest& request, int fd, uint64_t size);

    // libcurl's read, seek and free callbacks of curl_mime_data_cb; the user
    // pointer is the reader, which the free callback deletes.
    static size_t onRead(char* buffer, size_t size, size_t count, void* reader);
    static int onSeek(void* reader, curl_off_t offset, int origin);
    static void onFree(void* reader);

private:
    size_t read(char* buffer, size_t length);
    void logFailure(const char* what) const;

    const CurlRequest& request_;
    int fd_;
    uint64_t size_;
    uint64_t offset_ = 0;
};

} // namespace VLQ
