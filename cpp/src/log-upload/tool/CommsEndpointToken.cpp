#include "CommsEndpointToken.h"

#include <iostream>

namespace log_upload {

std::optional<std::string> fetchCommsEndpointToken(const LogUploaderOptions&)
{
    // The token service client comes with the authorizer.
    std::cerr << "Error: no token service client in this build. Rerun with -vvv for details." << std::endl;
    return std::nullopt;
}

} // namespace log_upload
