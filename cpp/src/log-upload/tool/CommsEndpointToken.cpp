#include "CommsEndpointToken.h"

#include <ace/Time_Value.h>

#include <iostream>
#include <vector>

#include "Authorizer.h"
#include "ProgramTexts.h"
#include "RunReports.h"

namespace log_upload {

std::optional<std::string> fetchCommsEndpointToken(const LogUploaderOptions& options)
{
    std::string token;
    std::string reason;
    bool acquired = false;
    {
        // The token stays in memory (no token path), is due only at expiry
        // (margin 0), and the authorizer is gone before the upload starts.
        const std::vector<QsrConfigOptions::Endpoint> endpoints = {options.qsrConfigOptions.getCommsEndpoint()};
        mp_auth::Authorizer authorizer(options.configDir.string(), std::string(), 0, endpoints, versionString);
        acquired = authorizer.acquireTokens(options.qsrConfigOptions.getDataEndpoint(),
                                            ACE_Time_Value(static_cast<time_t>(options.authTimeout)), token, reason);
    }
    if (!acquired) {
        printProblem(std::cerr, "Error: ", reason + ". Rerun with -vvv for details.");
        return std::nullopt;
    }
    return token;
}

} // namespace log_upload
