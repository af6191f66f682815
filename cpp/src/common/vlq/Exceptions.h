#pragma once
// The exception family of the system. Every exception carries an
// ExceptionTraits: source file, line, Class::method label, message, errno and
// the long and short texts. what() gives the long text, except for
// LogicError, whose what() is the message alone.
//
//   AbortApp          end the program after a bad parameter or a usage text
//   FileOpenFailure   a file or directory that cannot be opened or created
//   LogicError        a lock that cannot be taken
//   ActivationFailure a task whose worker threads cannot be started
//   RuntimeException  any other failure that ends an operation
//
// Throw with VLQ_SOURCE_FILE and __LINE__ (Printf.h) unless a fixed place is
// given for the site.
#include <stdexcept>
#include <string>

#include "ExceptionTraits.h"

namespace VLQ {

class Task;

// The seven queries and setMessage, forwarded to the traits.
#define VLQ_EXCEPTION_QUERIES                                                 \
    const ExceptionTraits& traits() const { return traits_; }                 \
    const char* getLongText() const { return traits_.getLongText(); }         \
    const char* getShortText() const { return traits_.getShortText(); }       \
    const char* getFile() const { return traits_.getFile(); }                 \
    unsigned getLine() const { return traits_.getLine(); }                    \
    const char* getMethod() const { return traits_.getMethod(); }             \
    const char* getMessage() const { return traits_.getMessage(); }           \
    int getErrno() const { return traits_.getErrno(); }                       \
    void setMessage(const char* message) { traits_.setMessage(message); }

class RuntimeException : public std::runtime_error {
public:
    RuntimeException(const char* file, unsigned line, const char* method, const char* message);
    RuntimeException(const char* file, unsigned line, const char* method, const std::string& message)
        : RuntimeException(file, line, method, message.c_str()) {}
    const char* what() const noexcept override;
    VLQ_EXCEPTION_QUERIES

private:
    ExceptionTraits traits_;
};

class LogicError : public std::logic_error {
public:
    LogicError(const char* file, unsigned line, const char* method, const char* message);
    LogicError(const char* file, unsigned line, const char* method, const std::string& message)
        : LogicError(file, line, method, message.c_str()) {}
    const char* what() const noexcept override;
    VLQ_EXCEPTION_QUERIES

private:
    ExceptionTraits traits_;
};

#undef VLQ_EXCEPTION_QUERIES

class AbortApp : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class FileOpenFailure : public RuntimeException {
public:
    // The message becomes "<path>: failed to open".
    FileOpenFailure(const char* file, unsigned line, const char* method, const std::string& path);
    const std::string& getPath() const { return path_; }

private:
    std::string path_;
};

class ActivationFailure : public RuntimeException {
public:
    ActivationFailure(const char* file, unsigned line, const char* method, Task* task);
    Task* task() const { return task_; }

private:
    Task* task_; // not owned
};

} // namespace VLQ
