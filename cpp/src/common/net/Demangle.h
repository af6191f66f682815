#pragma once
// VLQ::demangle turns a type_info name into the C++ spelling
// ("N3VLQ4TaskE" -> "VLQ::Task"). One leading "*" (the compiler's mark of a
// type compared by address) is skipped; a name that does not demangle comes
// back as it was given. A null name gives an empty text.
#include <string>

namespace VLQ {

std::string demangle(const char* typeInfoName);

} // namespace VLQ
