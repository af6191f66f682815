// The lines volgrant prints about the entries it handles: one on standard
// output per changed entry, one on standard error per problem. Each line is
// complete and flushed when the call returns; paths are quoted as quote.h says.
#pragma once

#include <string>

void report_updated(const std::string& path);

void report_ownership_failure(const std::string& path, int err);

void report_permissions_failure(const std::string& path, int err);

// An entry that cannot be examined; one that is not there is reported as
// its owner change would fail.
void report_status_failure(const std::string& path, int err);

// `with_path`: whether the error text names the directory, as it does when
// the directory could not be opened.
void report_iteration_failure(const std::string& path, const char* what, int err, bool with_path);

void report_symlink(const std::string& path);

// A file with more than one name while the kernel lets anyone hard-link any file.
void report_hard_link(const std::string& path, unsigned long links);

// A file with more than one name that a caller other than root does not own.
void report_hard_link_of_another(const std::string& path, unsigned long links, unsigned long owner);

// A directory with the sticky bit that the caller does not own: left as it is.
void report_shared_directory(const std::string& path, unsigned long owner);

// An entry of another owner directly inside a directory with the sticky bit:
// neither changed nor entered.
void report_kept_in_shared_directory(const std::string& path, unsigned long owner);
