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
#include <sys/resource.h>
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

// A directory the walk has opened, with its path as messages show it. Every
// entry listed from it shares it and is reached through its descriptor; it
// closes once the last of them has been handled.
class Directory {
 public:
  Directory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~Directory() { ::close(fd_); }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

using DirectoryRef = std::shared_ptr<const Directory>;

// One entry still to visit: a name in a directory the walk has opened, or a
// command-line path (no parent) with the canonical form `allowed` accepted.
struct WorkItem {
  DirectoryRef parent;
  std::string name;
  std::string canonical;
};

// Where an entry is changed: by name in its parent directory (never following
// a final symbolic link), or through its own descriptor when `name` is empty.
struct Entry {
  int fd;
  const char* name;
};

// `path` the way std::filesystem::path writes itself: in double quotes, with
// quotes and backslashes escaped.
void append_quoted(std::string& text, const std::string& path) {
  text += '"';
  for (const char c : path) {
    if (c == '"' || c == '\\') {
      text += '\\';
    }
    text += c;
  }
  text += '"';
}

std::string quoted(const std::string& path) {
  std::string text;
  append_quoted(text, path);
  return text;
}

// `directory / name` as std::filesystem::path joins them.
std::string join(const std::string& directory, const std::string& name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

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
    const fs::path abspath = fs::weakly_canonical(path);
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
    fs::path canonical;
    if (!allowed(argv[i], canonical)) {
      std::cerr << "Error: path " << quoted(argv[i]) << " is not an allowed path." << std::endl;
      usage();
      return 1;
    }
    paths.push(WorkItem{nullptr, argv[i], canonical.string()});
  }
  return 0;
}

std::error_code error_code(int err) { return std::error_code(err, std::generic_category()); }

void report_ownership_failure(const std::string& path, int err) {
  std::cerr << "Failed to update ownership of" << quoted(path) << ": (" << err << ") " << std::strerror(err)
            << std::endl;
}

// An entry that is not there fails where its owner change would; any other
// reason it cannot be examined is a status failure.
int report_status_failure(const std::string& path, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    report_ownership_failure(path, err);
  } else {
    std::cerr << "Failed to get status of " << quoted(path) << ": "
              << fs::filesystem_error("symlink_status", path, error_code(err)).what() << std::endl;
  }
  return 1;
}

void report_iteration_failure(const std::string& path, const fs::filesystem_error& error) {
  std::cerr << "Warning: Failed to iterate " << quoted(path) << ": " << error.what()
            << " (will still try to fix directory permissions)" << std::endl;
}

// One line per changed entry on standard output, flushed at once: handed to
// the system in one call rather than copied through the stream's buffers,
// since the walk writes one for nearly every entry.
void report_updated(const std::string& path) {
  static std::string line;
  line = "Updated ownership and permissions for ";
  append_quoted(line, path);
  line += '\n';
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    written += static_cast<std::size_t>(n);
  }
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

int update_file_permissions(const std::string& path, const Entry& entry, mode_t mode, int uid, int gid,
                            bool setgid) {
  if (change_owner(entry, uid, gid) != 0) {
    report_ownership_failure(path, errno);
    return 1;
  }
  fs::perms group_perms = fs::perms::group_read;
  if (setgid) {
    group_perms |= fs::perms::group_write | fs::perms::set_gid;
  }
  if (const std::error_code ec = add_permissions(entry, mode, group_perms)) {
    std::cerr << "Failed to update permissions of " << quoted(path) << ": (" << ec.value() << ") " << ec.message()
              << std::endl;
    return 1;
  }
  report_updated(path);
  return 0;
}

// Puts every entry of a directory on the work list in listing order, so they
// are handled in reverse order and each before anything pushed earlier.
void push_entries(const DirectoryRef& directory, std::stack<WorkItem>& paths) {
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t size = ::getdents64(directory->fd(), buffer, sizeof buffer);
    if (size == 0) {
      return;
    }
    if (size < 0) {
      report_iteration_failure(directory->path(),
                               fs::filesystem_error("directory iterator cannot advance", error_code(errno)));
      return;
    }
    for (ssize_t offset = 0; offset < size;) {
      const auto* dirent = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += dirent->d_reclen;
      const char* name = dirent->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        paths.push(WorkItem{directory, name, {}});
      }
    }
  }
}

// Handles one entry: a symbolic link is reported and left alone, a directory
// has its entries put on the work list and is then changed through the
// descriptor it was listed by, anything else is changed by name in its parent.
int visit(const WorkItem& item, std::stack<WorkItem>& paths, int uid, int gid, bool sgid) {
  DirectoryRef parent = item.parent;
  std::string path;
  std::string top_name;
  const char* name = item.name.c_str();
  if (parent) {
    path = join(parent->path(), item.name);
  } else {
    path = item.name;
    const fs::path canonical = item.canonical;
    const int fd = open_directory_nofollow(canonical.parent_path());
    if (fd < 0) {
      return report_status_failure(path, errno);
    }
    parent = std::make_shared<const Directory>(fd, std::string());
    top_name = canonical.filename().string();
    name = top_name.c_str();
  }
  const Entry by_name{parent->fd(), name};
  struct stat st;
  if (::fstatat(by_name.fd, by_name.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return report_status_failure(path, errno);
  }
  if (S_ISLNK(st.st_mode)) {
    std::cerr << quoted(path) << " is a symlink, not modifying permission" << std::endl;
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    return update_file_permissions(path, by_name, st.st_mode, uid, gid, false);
  }
  const int fd = ::openat(by_name.fd, by_name.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    report_iteration_failure(path,
                             fs::filesystem_error("directory iterator cannot open directory", path, error_code(errno)));
    return update_file_permissions(path, by_name, st.st_mode, uid, gid, sgid);
  }
  const auto directory = std::make_shared<const Directory>(fd, path);
  // The mode of the directory actually opened, should another have been renamed into its place.
  if (::fstat(fd, &st) != 0) {
    return report_status_failure(path, errno);
  }
  push_entries(directory, paths);
  return update_file_permissions(path, Entry{fd, ""}, st.st_mode, uid, gid, sgid);
}

// The walk holds a descriptor for each directory level it is below; let it
// have as many as the system allows this process, not only the soft limit.
void raise_descriptor_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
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
  raise_descriptor_limit();
  while (!paths.empty()) {
    const WorkItem item = std::move(paths.top());
    paths.pop();
    ret += visit(item, paths, uid, gid, sgid);
  }
  // An exit status keeps only the low eight bits: 256 failures must not read as success.
  return std::min(ret, 255);
}
