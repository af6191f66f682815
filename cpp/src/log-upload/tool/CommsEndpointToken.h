#pragma once
// A Data Endpoint access token fresh from the Comms Endpoint, for one upload.
#include <optional>
#include <string>

#include "LogUploaderOptions.h"

namespace log_upload {

// One synchronous token request through an authorizer of its own (the
// configuration directory's identity, the Comms Endpoint of qsr.config, no
// token file, no worker thread) within authTimeout seconds. None after the
// "Error: " line with the reason on standard error.
std::optional<std::string> fetchCommsEndpointToken(const LogUploaderOptions& options);

} // namespace log_upload
