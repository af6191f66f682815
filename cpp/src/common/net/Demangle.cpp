#include "Demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace VLQ {

std::string demangle(const char* typeInfoName)
{
    if (typeInfoName == nullptr) {
        return std::string();
    }
    const char* mangled = *typeInfoName == '*' ? typeInfoName + 1 : typeInfoName;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    if (status != 0 || !readable) {
        return typeInfoName;
    }
    return readable.get();
}

} // namespace VLQ
