#pragma once
// Whether a text can go out as a bearer token on an HTTP header line: not
// empty, and every byte from 0x21 to 0x7E. A blank, a control byte (a line
// end would start a header line of its own) or a byte beyond ASCII is never
// sent, whether the token came from a file or from a server.
#include <string>

namespace VLQ {

bool isTokenText(const std::string& text);

} // namespace VLQ
