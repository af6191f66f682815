#include "TokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "String.h"
#include "TokenText.h"

namespace {

// Closes the descriptor when the read is done, however it ends.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path)
        // Non-blocking, so that opening a FIFO without a writer returns at once.
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    const int fd_;
};

TokenFileContent failure(TokenFileContent::Fault fault, const std::string& reason = std::string())
{
    TokenFileContent content;
    content.fault = fault;
    content.reason = reason;
    return content;
}

TokenFileContent unreadable()
{
    return failure(TokenFileContent::Fault::Unreadable, std::strerror(errno));
}

// Up to `limit` bytes of the descriptor; false (errno set) on a read error.
bool readUpTo(int fd, size_t limit, std::string& text)
{
    text.assign(limit, '\0');
    size_t filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, &text[filled], limit - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    text.resize(filled);
    return true;
}

} // namespace

TokenFileContent readTokenFile(const std::filesystem::path& path)
{
    using Fault = TokenFileContent::Fault;
    const OpenFile file(path);
    if (file.fd() < 0)
        return unreadable();
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        return unreadable();
    if (!S_ISREG(status.st_mode))
        return failure(Fault::NotRegular);
    if (status.st_size > static_cast<off_t>(kMaxTokenFileSize))
        return failure(Fault::TooLarge);
    // One byte more than allowed tells a file that grew since fstat.
    std::string text;
    if (!readUpTo(file.fd(), kMaxTokenFileSize + 1, text))
        return unreadable();
    if (text.size() > kMaxTokenFileSize)
        return failure(Fault::TooLarge);
    VLQ::String<char> token(text);
    token.trimRight();
    if (token.empty())
        return failure(Fault::Empty);
    if (!VLQ::isTokenText(token))
        return failure(Fault::BadBytes);
    TokenFileContent content;
    content.fault = Fault::None;
    content.token = text;
    return content;
}

std::string tokenFileFaultText(const TokenFileContent& content)
{
    switch (content.fault) {
    case TokenFileContent::Fault::Unreadable:
        return "could not be read: " + content.reason;
    case TokenFileContent::Fault::NotRegular:
        return "is not a regular file";
    case TokenFileContent::Fault::TooLarge:
        return "is larger than " + std::to_string(kMaxTokenFileSize) + " bytes";
    case TokenFileContent::Fault::Empty:
        return "is empty";
    case TokenFileContent::Fault::BadBytes:
        return "holds bytes other than 0x21 to 0x7E before its trailing blanks and line ends, which cannot be sent "
               "in a header";
    case TokenFileContent::Fault::None:
        break;
    }
    return std::string();
}
