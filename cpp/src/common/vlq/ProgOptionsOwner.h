#pragma once
// VLQ::ProgOptions: the owner of one ProgOptImpl, for programs that hold
// their options behind a pointer. It deletes what it holds when it dies or is
// handed another object, never the object it is handed again; it cannot be
// copied. The forwarding calls throw LogicError while it holds nothing.
#include <memory>
#include <string>

#include "ProgOptions.h"

namespace VLQ {

class ProgOptions {
public:
    ProgOptions() = default;
    virtual ~ProgOptions() = default;
    ProgOptions(const ProgOptions&) = delete;
    ProgOptions& operator=(const ProgOptions&) = delete;

    // Takes ownership of `impl` (may be null).
    void setImpl(ProgOptImpl* impl);
    ProgOptImpl* impl() { return impl_.get(); }
    const ProgOptImpl* impl() const { return impl_.get(); }

    void parseCmdLineArguments(int argc, char** argv);
    void parseConfigFile(const std::string& path);

private:
    ProgOptImpl& held(const char* label);

    std::unique_ptr<ProgOptImpl> impl_;
};

} // namespace VLQ
