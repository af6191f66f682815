#include "ReadableFile.h"

#include <fstream>
#include <system_error>

std::optional<std::string> checkReadableFile(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error)
        return error.message();
    if (!std::filesystem::is_regular_file(status))
        return std::string("not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return error.message();
    if (size == 0)
        return std::string("empty");
    if (!std::ifstream(path).is_open())
        return std::string("cannot be opened for reading");
    return std::nullopt;
}
