/*
 * Streams one multipart part to libcurl from a descriptor the caller keeps open. addMimeContent
 * allocates one reader per part and passes onRead, onSeek and onFree with the reader as libcurl's
 * user pointer. onRead forwards to read, which preads from the reader's own offset; onSeek moves
 * that offset for a rewind; onFree deletes the reader. Read failures are logged through the
 * request and returned to libcurl as an abort.
 */
#include "DescriptorReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CurlRequest.h"
#include "LogLine.h"
#include "LogUtil.h"

namespace VLQ {

DescriptorReader::DescriptorReader(const CurlRequest& request, int fd, uint64_t size)
    : request_(request), fd_(fd), size_(size)
{
}

size_t DescriptorReader::onRead(char* buffer, size_t size, size_t count, void* reader)
{
    return static_cast<DescriptorReader*>(reader)->read(buffer, size * count);
}

int DescriptorReader::onSeek(void* reader, curl_off_t offset, int origin)
{
    auto& self = *static_cast<DescriptorReader*>(reader);
    // libcurl only rewinds (SEEK_SET) within the part.
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > self.size_)
        return CURL_SEEKFUNC_CANTSEEK;
    self.offset_ = static_cast<uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

void DescriptorReader::onFree(void* reader)
{
    delete static_cast<DescriptorReader*>(reader);
}

size_t DescriptorReader::read(char* buffer, size_t length)
{
    // Example: with size 10 and offset 8, a request for 16384 bytes reads 2. At offset 10 the read
    // returns 0, the end of the part.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset_));
    if (want == 0)
        return 0;
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, want, static_cast<off_t>(offset_));
        if (got > 0) {
            offset_ += static_cast<uint64_t>(got);
            return static_cast<size_t>(got);
        }
        // EINTR retries the read. A return of 0 before size is reached means the file ended early.
        if (got < 0 && errno == EINTR)
            continue;
        logFailure(got == 0 ? "the file ended early" : std::strerror(errno));
        return CURL_READFUNC_ABORT;
    }
}

void DescriptorReader::logFailure(const char* what) const
{
    try {
        logLine(*request_.getLogStream(), LogUtil::ERR, "CurlRequest::perform", "request body read failed at byte ",
                offset_, " of ", size_, ": ", what);
    } catch (...) {
        // The abort ends the transfer all the same.
    }
}

} // namespace VLQ
