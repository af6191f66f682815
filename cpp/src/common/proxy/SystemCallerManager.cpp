/*
 * Owner of one PipeReaderUnix that forwards reads, the return code and clean-up, turning a missing
 * runner or exhausted output into -1.
 */
#include "SystemCallerManager.h"

#include "LogUtil.h"
#include "PipeReaderUnix.h"

SystemCallerManager::SystemCallerManager(const char* command, const ACE_Time_Value& timeout)
    : caller(std::make_unique<PipeReaderUnix>(command, timeout))
{
}

SystemCallerManager::SystemCallerManager(const std::vector<std::string>& arguments, const ACE_Time_Value& timeout)
    : caller(std::make_unique<PipeReaderUnix>(arguments, timeout, std::string()))
{
}

int SystemCallerManager::read(std::string& text)
{
    // good() is checked first, so a finished or unstarted runner gives -1 without reaching
    // readAll.
    if (!caller || !caller->good())
        return -1;
    return caller->readAll(text);
}

int SystemCallerManager::readLine(char* buffer, int size)
{
    if (!caller || !caller->good())
        return -1;
    return caller->readOneLine(buffer, size);
}

int SystemCallerManager::getReturnCode(bool cleanupOnTimeout)
{
    return caller ? caller->getReturnCode(cleanupOnTimeout) : -1;
}

int SystemCallerManager::printErrorOnFailure(const char* what)
{
    // true asks for a command still running at its time limit to be ended rather than left behind.
    const int code = getReturnCode(true);
    if (code != 0)
        LogUtil::logError("SystemCallerManager::printErrorOnFailure", "%s. return code %d cmd %s.\n",
                          what != nullptr ? what : "", code, getCommand().c_str());
    return code;
}

std::string SystemCallerManager::getCommand() const
{
    return caller ? caller->getCommand() : std::string("unknown");
}

int SystemCallerManager::cleanup()
{
    return caller ? caller->cleanup() : -1;
}
