#pragma once
// The stand-in for a missing device key: the Base64 text of the build's
// fallback signing phrase (the setting VLQ_FALLBACK_SIGNING_PHRASE). A token
// signed with it lets a request go out that the server is expected to refuse.
// Like a device key, it is never written to a log or shown.
#include <string>

namespace mp_auth {

std::string fallbackSigningKey();

} // namespace mp_auth
