#pragma once
// VLQ::ExceptionTraits: where a failure was raised and what it says.
// Holds the source file, line, Class::method label and message (each text cut
// to 254 characters), the errno of the moment of construction, and two ready
// texts: a five-line long text and a one-line short text ending in "\n".
#include <cstdint>

#include "String.h"

namespace VLQ {

class ExceptionTraits {
public:
    static constexpr size_t kFieldSize = 255; // 254 characters and a terminator

    ExceptionTraits(const char* file, unsigned line, const char* method, const char* message);
    virtual ~ExceptionTraits() = default;

    const char* getLongText() const { return longText_.c_str(); }
    const char* getShortText() const { return shortText_.c_str(); }
    const char* getFile() const { return file_; }
    unsigned getLine() const { return line_; }
    const char* getMethod() const { return method_; }
    const char* getMessage() const { return message_; }
    int getErrno() const { return errno_; }

    // Replaces the message and formats both texts again; file, line, method
    // and errno stay as they were.
    void setMessage(const char* message);

private:
    void formatTexts();

    String<char> longText_;
    String<char> shortText_;
    char file_[kFieldSize];
    uint32_t line_;
    char method_[kFieldSize];
    char message_[kFieldSize];
    int32_t errno_;
};

} // namespace VLQ
