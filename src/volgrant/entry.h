// Changing one entry the walk holds open: owner and group, then the group
// bits, all through the entry's own descriptor, so whatever happens to its
// name meanwhile, only the file examined is changed.
//
// A file with more than one name is refused while the kernel lets anyone
// hard-link any file; otherwise it is handed to a caller other than root
// only when that caller owns it already.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct Grant {
  int uid;
  int gid;
  bool setgid;   // directories also get group write and set-group-id
  uid_t caller;  // the real user id of whoever started the run
};

// `fd` is the entry (opened with O_PATH or as a directory, never through a
// symbolic link), `st` what fstat said of it, `path` how messages name it.
// Returns 0 when changed, 1 after writing why not.
int update_file_permissions(const std::string& path, int fd, const struct stat& st, const Grant& grant);
