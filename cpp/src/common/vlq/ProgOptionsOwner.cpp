#include "ProgOptionsOwner.h"

#include "Exceptions.h"

namespace VLQ {

void ProgOptions::setImpl(ProgOptImpl* impl)
{
    // Handed the object it already holds, it must not delete it.
    if (impl != impl_.get())
        impl_.reset(impl);
}

void ProgOptions::parseCmdLineArguments(int argc, char** argv)
{
    held("ProgOptions::parseCmdLineArguments").parseCmdLineArguments(argc, argv);
}

void ProgOptions::parseConfigFile(const std::string& path)
{
    held("ProgOptions::parseConfigFile").parseConfigFile(path);
}

ProgOptImpl& ProgOptions::held(const char* label)
{
    if (!impl_)
        throw LogicError(VLQ_SOURCE_FILE, __LINE__, label, "No options object");
    return *impl_;
}

} // namespace VLQ
