#include "entry.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "report.h"

// The system call number is the same on every architecture; older kernel
// headers do not name it yet.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

namespace {

// Whether the kernel lets users hard-link only files they own or may read
// and write; unreadable counts as off.
bool hard_links_protected() {
  static const bool on = [] {
    std::ifstream setting("/proc/sys/fs/protected_hardlinks");
    std::string value;
    return static_cast<bool>(setting >> value) && value == "1";
  }();
  return on;
}

// Sets the mode of the file behind a descriptor, which may be an O_PATH one.
// Since Linux 6.6 one system call does that; before, through /proc.
int change_mode(int fd, mode_t mode) {
  static bool direct = true;
  if (direct) {
    if (::syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0) {
      return 0;
    }
    if (errno != ENOSYS && errno != EPERM) {
      return -1;
    }
    // A container's system call filter may refuse a call it does not know with EPERM.
    direct = errno != ENOSYS;
  }
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  const int rc = ::chmod(proc_path, mode);
  if (rc == 0) {
    direct = false;
  }
  return rc;
}

// Whether a file with more than one name stays as it is, after saying why.
// Its other names may lie anywhere on its file system, outside the roots too,
// and the walk cannot tell where.
bool hard_link_refused(const std::string& path, const struct stat& st, uid_t caller) {
  if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) {
    return false;
  }
  const auto links = static_cast<unsigned long>(st.st_nlink);
  // Without the kernel's protection anyone could have linked any file here.
  if (!hard_links_protected()) {
    report_hard_link(path, links);
    return true;
  }
  // With it, anyone may still link another's file that it may read and
  // write: such a caller is given nothing it does not own already.
  if (caller != 0 && st.st_uid != caller) {
    report_hard_link_of_another(path, links, st.st_uid);
    return true;
  }
  return false;
}

}  // namespace

int update_file_permissions(const std::string& path, int fd, const struct stat& st, const Grant& grant) {
  if (hard_link_refused(path, st, grant.caller)) {
    return 1;
  }
  const bool directory = S_ISDIR(st.st_mode);
  if (::fchownat(fd, "", grant.uid, grant.gid, AT_EMPTY_PATH) != 0) {
    report_ownership_failure(path, errno);
    return 1;
  }
  mode_t mode = st.st_mode;
  if (!directory && (mode & (S_ISUID | S_ISGID))) {
    // The owner change may have cleared these; they are never put back.
    struct stat changed;
    if (::fstat(fd, &changed) != 0) {
      report_permissions_failure(path, errno);
      return 1;
    }
    mode = changed.st_mode;
  }
  mode_t group_perms = S_IRGRP;
  if (directory && grant.setgid) {
    group_perms |= S_IWGRP | S_ISGID;
  }
  if (change_mode(fd, (mode & 07777) | group_perms) != 0) {
    report_permissions_failure(path, errno);
    return 1;
  }
  report_updated(path);
  return 0;
}
