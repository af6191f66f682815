#pragma once
// The first look at logship's command line, before any configuration file is
// read: the configuration directory, and a request for help or the version.
#include <string>
#include <vector>

#include "ProgOptions.h"

namespace log_upload {

struct PreScan {
    enum class Request { None, Help, Version };
    Request request = Request::None;
    // The last -c/--config-dir value read before the scan ended; empty when none.
    std::string configDir;
};

// Reads a copy of the command line in order. It knows every option of `defs`
// with its argument mode, so a value attached to or following an option is
// never taken for option letters ("-dDEV42" is the diagnostics ID, not -V).
// The first -h/--help or -V/--version ends the scan with its request; a
// "--" of its own ends it without one, as it ends the options for the main
// parse; anything else (other options, values, unknown options, plain
// arguments) is passed over.
PreScan preScanCommandLine(int argc, char** argv, const std::vector<VLQ::ProgOptImpl::ParamDef>& defs);

} // namespace log_upload
