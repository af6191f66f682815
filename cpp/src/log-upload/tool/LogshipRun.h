#pragma once
// One run of logship after its options are built: verbosity, the archive
// check, the stored name, then the dry-run report or the upload (with one
// retry after a rejected on-disk token), the summary and the optional
// removal of the archive.
#include "LogUploaderOptions.h"

namespace log_upload {

// The exit status: 0 for a clean dry run or an accepted upload (also when
// the archive could not be removed afterwards), 1 for every failure.
int runLogship(LogUploaderOptions& options);

} // namespace log_upload
