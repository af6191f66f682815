#include "FallbackSigningKey.h"

#include "Base64.h"

namespace {

// The phrase comes from the build as a list of byte values.
const char kPhrase[] = {VLQ_FALLBACK_SIGNING_PHRASE_BYTES};

} // namespace

std::string mp_auth::fallbackSigningKey()
{
    return Base64::encode(kPhrase, sizeof kPhrase);
}
