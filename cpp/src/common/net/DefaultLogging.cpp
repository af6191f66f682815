// LogUtil::startDefaultLogging lives beside the log-file rotator it starts,
// so that the foundation library does not depend on the active objects.
#include <ace/ARGV.h>
#include <ace/Log_Msg.h>
#include <ace/Logging_Strategy.h>
#include <ace/Service_Config.h>
#include <ace/Service_Object.h>
#include <ace/Service_Repository.h>
#include <ace/Service_Types.h>

#include <exception>
#include <iostream>
#include <vector>

#include "DefaultLoggingOptions.h"
#include "Exceptions.h"
#include "IoUtil.h"
#include "LogFilesRotator.h"
#include "LogUtil.h"

namespace {

const char* const kLabel = "LogUtil::startDefaultLogging";
const char* const kLoggerKey = "localhost:20012";

void reportFailure(const std::string& why)
{
    std::cerr << kLabel << ": default logging not started: " << why << std::endl;
}

bool openServiceConfigurator(const std::string& serviceConfigFile)
{
    std::vector<char> empty(1, '\0');
    std::vector<char> fileOption{'-', 'f', '\0'};
    std::vector<char> file(serviceConfigFile.begin(), serviceConfigFile.end());
    file.push_back('\0');
    char* argv[] = {empty.data(), fileOption.data(), file.data(), nullptr};
    return ACE_Service_Config::parse_args(3, argv) == 0 &&
           ACE_Service_Config::open(empty.data(), kLoggerKey, false, false, true) == 0;
}

ACE_Logging_Strategy* loggerService()
{
    const ACE_Service_Type* service = nullptr;
    ACE_Service_Repository* repository = ACE_Service_Config::current()->current_service_repository();
    if (repository == nullptr || repository->find("Logger", &service) != 0 || service == nullptr ||
        service->type() == nullptr || service->type()->object() == nullptr) {
        return nullptr;
    }
    return static_cast<ACE_Logging_Strategy*>(service->type()->object());
}

// The service was initialised by the configurator for ACE's per-thread
// logger; it now serves the default logger instead.
void redirectDefaultLogger(ACE_Logging_Strategy& service, const std::string& words)
{
    ACE_Log_Msg::instance()->clr_flags(ACE_Log_Msg::STDERR | ACE_Log_Msg::OSTREAM);
    ACE_Log_Msg::instance()->msg_ostream(nullptr, false);
    service.log_msg(LogUtil::defaultLogMsg());
    ACE_ARGV args(words.c_str());
    service.init(args.argc(), args.argv());
}

} // namespace

void LogUtil::startDefaultLogging(const std::string& serviceConfigFile, std::string& logFile)
{
    try {
        std::string configText;
        IoUtil::readFile(serviceConfigFile, configText);
        const VLQ::DefaultLoggingOptions options = VLQ::DefaultLoggingOptions::parse(configText, logFile);
        logFile = options.logFile;
        setDefaultLogFile(logFile);
        IoUtil::ensureFileExists(logFile, false);

        if (!openServiceConfigurator(serviceConfigFile)) {
            logLockless(ERR, "Failed to open log file service. This will not affect operation other than log "
                             "reporting.\n");
            reportFailure("the log file service of " + serviceConfigFile + " did not open");
            return;
        }
        if (ACE_Logging_Strategy* service = loggerService()) {
            redirectDefaultLogger(*service, options.words);
        }
        VLQ::LogFilesRotator::instance()->addFile(logFile, defaultLogMsg(), options.files, options.sizeBytes,
                                                  ACE_Time_Value(options.intervalSeconds));
        logInfo(kLabel, "Default logging started. File: %s; Interval: %ld; Num: %u; Size: %lu\n", logFile.c_str(),
                options.intervalSeconds, options.files, static_cast<unsigned long>(options.sizeBytes));
    } catch (const VLQ::RuntimeException& e) {
        reportFailure(e.getMessage()); // the long text spans several lines
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure("unexpected exception");
    }
}
