#include "ReadableFile.h"

#include <system_error>

namespace {

// Why a path did not open: what its status says, or that the file itself
// refused to open (its permissions, a socket).
std::string openFailureReason(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error)
        return error.message();
    if (!std::filesystem::is_regular_file(status))
        return "not a regular file";
    return "cannot be opened for reading";
}

} // namespace

std::optional<std::string> checkReadableFile(const std::filesystem::path& path, uint64_t maxBytes)
{
    return checkReadableFile(InputFile(path, maxBytes));
}

std::optional<std::string> checkReadableFile(const InputFile& file)
{
    switch (file.fault()) {
    case InputFile::Fault::OpenFailed:
        return openFailureReason(file.path());
    case InputFile::Fault::None:
        break;
    default:
        return file.reason();
    }
    if (file.size() == 0)
        return std::string("empty");
    return std::nullopt;
}
