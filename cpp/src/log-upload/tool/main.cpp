// logship: uploads one diagnostic log archive to the log upload server.
#include <csignal>
#include <exception>
#include <iostream>

#include "LogUploaderOptions.h"
#include "LogshipRun.h"

int main(int argc, char** argv)
{
    // A reader that went away (logship ... | true) must not end the run
    // between the upload and the removal of the archive; a failed write is
    // an error of its own.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        log_upload::LogUploaderOptions options = log_upload::makeLogUploaderOptions(argc, argv);
        if (options.exitCode)
            return *options.exitCode;
        return log_upload::runLogship(options);
    } catch (const std::exception& e) {
        // Nothing is expected to get here; end with a message, not an abort.
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }
}
