// volgrant: hands files and directories at or below a fixed set of roots to a
// user and group and adds group permission bits.
//
// It runs as root, or set-user-id root, for callers who may own parts of the
// tree and change it while the walk runs. So the walk holds descriptors, not
// path texts: every entry is examined and changed relative to the descriptor
// of the directory it was listed from, and no symbolic link is followed on the
// way, so a directory swapped for a link cannot lead the walk outside a root.

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stack>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// The system call number is the same on every architecture; older kernel
// headers do not name it yet.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

namespace fs = std::filesystem;

namespace {

const std::vector<fs::path> allowed_paths{"/mnt/data", "/var/run/mirelund/qtm17", "/run/lock", "/vez_data"};

// Owns one open descriptor; shared by all entries listed from that directory,
// so it closes once the last of them has been handled.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

using DirectoryRef = std::shared_ptr<const Descriptor>;

// One entry still to visit. An entry found by the walk is named in its
// parent's descriptor; a command-line path has no parent yet and is reached
// through the canonical form that `allowed` accepted.
struct WorkItem {
  fs::path path;  // as messages show it
  DirectoryRef parent;
  std::string name;
  fs::path canonical;
};

// Where an entry is changed: by name in its parent directory (never following
// a final symbolic link), or through its own descriptor when `name` is empty.
struct Entry {
  int fd;
  const char* name;
};

void usage() {
  std::cerr << "Usage: ./volgrant [--uid <uid>] [--gid <gid>] [--setgid] <path>..." << std::endl;
  std::cerr << "Change the group of all provided files or directories to that of "
               "the specified uid/gid and ensure that the file or directory is "
               "group-writable. If --setgid is passed, also toggle the setgid bit "
               "on all visited directories (but not files). "
            << std::endl;
  std::cerr << std::endl;
  std::cerr << "For security reasons this binary does not operate on symlinks "
               "and only operates on subdirectories of the following paths: "
            << std::endl;
  for (const auto& root : allowed_paths) {
    std::cerr << " - " << root << std::endl;
  }
}

// Whether a command-line path may be handled; if so, `canonical` is the path
// with every symbolic link resolved, which the walk then opens without
// following any link, so it reaches what was checked here or nothing.
bool allowed(const fs::path& path, fs::path& canonical) {
  try {
    if (fs::is_symlink(fs::symlink_status(path))) {
      return false;
    }
    fs::path abspath = fs::weakly_canonical(path);
    for (const auto& root : allowed_paths) {
      const fs::path canonical_parent = fs::weakly_canonical(root);
      const auto mismatch =
          std::mismatch(canonical_parent.begin(), canonical_parent.end(), abspath.begin(), abspath.end());
      if (mismatch.first == canonical_parent.end()) {
        // "/mnt/data/" names the directory itself.
        canonical = abspath.has_filename() ? abspath : abspath.parent_path();
        return true;
      }
    }
  } catch (const fs::filesystem_error&) {
  }
  return false;
}

int options(int argc, char** argv, std::stack<WorkItem>& paths, int& uid, int& gid, bool& sgid) {
  static const struct option long_options[] = {
      {"uid", required_argument, nullptr, 'u'},
      {"gid", required_argument, nullptr, 'g'},
      {"setgid", no_argument, nullptr, 's'},
      {nullptr, 0, nullptr, 0},
  };
  int opt;
  while ((opt = getopt_long(argc, argv, "?hu:g:s", long_options, nullptr)) != -1) {
    switch (opt) {
      case 'u': {
        const int newUid = std::atoi(optarg);
        if (uid != 0 && uid != newUid) {
          std::cerr << "Error: can only set foreign uid as root" << std::endl;
          return 1;
        }
        uid = newUid;
        break;
      }
      case 'g': {
        const int newGid = std::atoi(optarg);
        if (getuid() != 0 && gid != newGid) {
          std::cerr << "Error: can only set foreign gid as root" << std::endl;
          return 1;
        }
        gid = newGid;
        break;
      }
      case 's':
        sgid = true;
        break;
      default:
        usage();
        std::exit(opt == 'h' ? 0 : 1);
    }
  }
  for (int i = optind; i < argc; ++i) {
    WorkItem item{argv[i], nullptr, {}, {}};
    if (!allowed(item.path, item.canonical)) {
      std::cerr << "Error: path " << item.path << " is not an allowed path." << std::endl;
      usage();
      return 1;
    }
    paths.push(std::move(item));
  }
  return 0;
}

std::error_code error_code(int err) { return std::error_code(err, std::generic_category()); }

void report_ownership_failure(const fs::path& path, int err) {
  std::cerr << "Failed to update ownership of" << path << ": (" << err << ") " << std::strerror(err) << std::endl;
}

// An entry that is not there fails where its owner change would; any other
// reason it cannot be examined is a status failure.
int report_status_failure(const fs::path& path, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    report_ownership_failure(path, err);
  } else {
    std::cerr << "Failed to get status of " << path << ": "
              << fs::filesystem_error("symlink_status", path, error_code(err)).what() << std::endl;
  }
  return 1;
}

void report_iteration_failure(const fs::path& path, const fs::filesystem_error& error) {
  std::cerr << "Warning: Failed to iterate " << path << ": " << error.what()
            << " (will still try to fix directory permissions)" << std::endl;
}

// Opens the directory at an absolute path one component at a time, refusing a
// symbolic link at each step: the result is the directory at that very path.
int open_directory_nofollow(const fs::path& directory) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const auto& component : directory.relative_path()) {
    if (fd < 0) {
      break;
    }
    if (component.empty()) {
      continue;
    }
    const int next = ::openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(fd);
    fd = next;
    errno = err;
  }
  return fd;
}

int stat_entry(const Entry& entry, struct stat& st) {
  return *entry.name ? ::fstatat(entry.fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) : ::fstat(entry.fd, &st);
}

int change_owner(const Entry& entry, int uid, int gid) {
  return *entry.name ? ::fchownat(entry.fd, entry.name, uid, gid, AT_SYMLINK_NOFOLLOW)
                     : ::fchown(entry.fd, uid, gid);
}

// Sets the mode of an entry without following a final symbolic link. Since
// Linux 6.6 one system call does that; before, the C library's form opens the
// entry without following it and changes it through /proc.
int change_mode(const Entry& entry, mode_t mode) {
  if (!*entry.name) {
    return ::fchmod(entry.fd, mode);
  }
  static bool direct = true;
  if (direct) {
    if (::syscall(SYS_fchmodat2, entry.fd, entry.name, mode, AT_SYMLINK_NOFOLLOW) == 0) {
      return 0;
    }
    if (errno != ENOSYS && errno != EPERM) {
      return -1;
    }
    // A container's system call filter may refuse a call it does not know with EPERM.
    direct = errno != ENOSYS;
  }
  const int rc = ::fchmodat(entry.fd, entry.name, mode, AT_SYMLINK_NOFOLLOW);
  if (rc == 0) {
    direct = false;
  }
  return rc;
}

// Adds `bits` to the permission bits. `mode` is what the entry had before its
// owner changed; that change may have cleared set-user-id and set-group-id,
// so then the bits are read again rather than put back.
std::error_code add_permissions(const Entry& entry, mode_t mode, fs::perms bits) {
  if (mode & (S_ISUID | S_ISGID)) {
    struct stat st;
    if (stat_entry(entry, st) != 0) {
      return error_code(errno);
    }
    mode = st.st_mode;
  }
  const mode_t wanted = (mode & static_cast<mode_t>(fs::perms::mask)) | static_cast<mode_t>(bits);
  if (change_mode(entry, wanted) != 0) {
    return error_code(errno);
  }
  return {};
}

int update_file_permissions(const fs::path& path, const Entry& entry, mode_t mode, int uid, int gid, bool setgid) {
  if (change_owner(entry, uid, gid) != 0) {
    report_ownership_failure(path, errno);
    return 1;
  }
  fs::perms group_perms = fs::perms::group_read;
  if (setgid) {
    group_perms |= fs::perms::group_write | fs::perms::set_gid;
  }
  if (const std::error_code ec = add_permissions(entry, mode, group_perms)) {
    std::cerr << "Failed to update permissions of " << path << ": (" << ec.value() << ") " << ec.message()
              << std::endl;
    return 1;
  }
  std::cout << "Updated ownership and permissions for " << path << std::endl;
  return 0;
}

// Puts every entry of a directory on the work list in listing order, so they
// are handled in reverse order and each before anything pushed earlier.
void push_entries(const fs::path& path, const DirectoryRef& directory, std::stack<WorkItem>& paths) {
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t size = ::getdents64(directory->get(), buffer, sizeof buffer);
    if (size == 0) {
      return;
    }
    if (size < 0) {
      report_iteration_failure(path, fs::filesystem_error("directory iterator cannot advance", error_code(errno)));
      return;
    }
    for (ssize_t offset = 0; offset < size;) {
      const auto* dirent = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += dirent->d_reclen;
      const char* name = dirent->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        continue;
      }
      paths.push(WorkItem{path / name, directory, name, {}});
    }
  }
}

// Handles one entry: a symbolic link is reported and left alone, a directory
// has its entries put on the work list and is then changed through the
// descriptor it was listed by, anything else is changed by name in its parent.
int visit(const WorkItem& item, std::stack<WorkItem>& paths, int uid, int gid, bool sgid) {
  DirectoryRef parent = item.parent;
  std::string name = item.name;
  if (!parent) {
    const int fd = open_directory_nofollow(item.canonical.parent_path());
    if (fd < 0) {
      return report_status_failure(item.path, errno);
    }
    parent = std::make_shared<const Descriptor>(fd);
    name = item.canonical.filename().string();
  }
  struct stat st;
  if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return report_status_failure(item.path, errno);
  }
  if (S_ISLNK(st.st_mode)) {
    std::cerr << item.path << " is a symlink, not modifying permission" << std::endl;
    return 0;
  }
  const Entry by_name{parent->get(), name.c_str()};
  if (!S_ISDIR(st.st_mode)) {
    return update_file_permissions(item.path, by_name, st.st_mode, uid, gid, false);
  }
  const int fd = ::openat(parent->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    report_iteration_failure(item.path,
                             fs::filesystem_error("directory iterator cannot open directory", item.path, error_code(errno)));
    return update_file_permissions(item.path, by_name, st.st_mode, uid, gid, sgid);
  }
  const auto directory = std::make_shared<const Descriptor>(fd);
  // The mode of the directory actually opened, should another have been renamed into its place.
  if (::fstat(fd, &st) != 0) {
    return report_status_failure(item.path, errno);
  }
  push_entries(item.path, directory, paths);
  return update_file_permissions(item.path, Entry{fd, ""}, st.st_mode, uid, gid, sgid);
}

}  // namespace

int main(int argc, char** argv) {
  std::stack<WorkItem> paths;
  int uid = static_cast<int>(getuid());
  int gid = static_cast<int>(getgid());
  bool sgid = false;
  int ret = options(argc, argv, paths, uid, gid, sgid);
  if (ret != 0) {
    return ret;
  }
  while (!paths.empty()) {
    const WorkItem item = std::move(paths.top());
    paths.pop();
    ret += visit(item, paths, uid, gid, sgid);
  }
  // An exit status keeps only the low eight bits: 256 failures must not read as success.
  return std::min(ret, 255);
}
