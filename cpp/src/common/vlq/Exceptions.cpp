/*
 * The constructors hand the place and message to the traits, and what() reads the traits, so the
 * std base gets an empty text that it never shows.
 */
#include "Exceptions.h"

namespace VLQ {

RuntimeException::RuntimeException(const char* file, unsigned line, const char* method, const char* message)
    : std::runtime_error(""), traits_(file, line, method, message)
{
}

const char* RuntimeException::what() const noexcept
{
    return traits_.getLongText();
}

LogicError::LogicError(const char* file, unsigned line, const char* method, const char* message)
    : std::logic_error(""), traits_(file, line, method, message)
{
}

const char* LogicError::what() const noexcept
{
    return traits_.getMessage();
}

FileOpenFailure::FileOpenFailure(const char* file, unsigned line, const char* method, const std::string& path)
    : RuntimeException(file, line, method, "Failed to open file"), path_(path)
{
    // The base was built with a generic message. setMessage replaces it with the path text and
    // formats both texts again, still cut to 254 characters.
    setMessage(String<char>(256, "%s: failed to open", path_.c_str()).c_str());
}

ActivationFailure::ActivationFailure(const char* file, unsigned line, const char* method, Task* task)
    : RuntimeException(file, line, method, "Failed to activate Task thread"), task_(task)
{
}

} // namespace VLQ
