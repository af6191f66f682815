#pragma once
// What logship tells the operator about a run: the dry-run report and the
// five-line summary after an upload attempt. Both are fixed layouts that the
// scripts around the program read. Every line, on either stream, ends with a
// newline and is flushed at once, so both streams interleave in order. Paths,
// names and messages have their control bytes written as "\x" and two hex
// digits, so that none can end a line or forge one.
#include <filesystem>
#include <ostream>
#include <string>

#include "LogUploaderOptions.h"
#include "UploadResult.h"

namespace log_upload {

// The resolved settings, the token source, the upload URL and what would be
// uploaded under which name on `out`; warnings and the error (each after an
// empty line) on `err`. Returns the exit status: 1 when the options hold an
// error (the report ends there), else 0.
int printDryRunReport(const LogUploaderOptions& options, const std::string& remoteName, std::ostream& out,
                      std::ostream& err);

// "OK   " or "FAIL " and the archive, then the URL, the remote name, the
// response status and the digest under 15-character labels.
void printUploadSummary(std::ostream& out, const std::filesystem::path& archive, const std::string& url,
                        const std::string& remoteName, const UploadResult& result);

// One "Error: " or "Warning: " line (`prefix`) on `err`, the message with
// its control bytes escaped: values quoted in it may hold any byte.
void printProblem(std::ostream& err, const std::string& prefix, const std::string& message);

// After a report (`what`: "summary", "report") on `out`: when the stream
// could not take it, for instance a pipe whose reader is gone, says so on
// `err`. The exit status is not changed by it: the upload happened or not.
void checkReportWritten(std::ostream& out, std::ostream& err, const std::string& what);

} // namespace log_upload
