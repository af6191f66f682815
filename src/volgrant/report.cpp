#include "report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ControlBytes.h"
#include "quote.h"

namespace {

// Hands a whole line to the system in one call: nothing of it waits in a
// buffer, and lines of the walk are never interleaved.
void write_line(int fd, const std::string& line) {
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

// "filesystem error: <what>: <strerror> [<path>]", as std::filesystem words
// its errors, with control bytes in the path escaped. Written out rather than
// taken from a std::filesystem::filesystem_error built only for its text
// (which the sanitizer's type check cannot verify once descriptors run out).
std::string filesystem_error_text(const char* what, const std::string& path, int err) {
  std::string text = std::string("filesystem error: ") + what + ": " + std::strerror(err);
  if (!path.empty()) {
    text += " [" + VLQ::escapeControlBytes(path) + "]";
  }
  return text;
}

std::string system_error_text(int err) { return "(" + std::to_string(err) + ") " + std::strerror(err); }

// No blank between "of" and the quoted path, as these lines have always been.
void report_not_owned(const std::string& path, const std::string& why) {
  write_line(STDERR_FILENO, "Failed to update ownership of" + quoted_path(path) + ": " + why + "\n");
}

std::string hard_links_text(unsigned long links) {
  return "the file has " + std::to_string(links) + " hard links and ";
}

}  // namespace

void report_updated(const std::string& path) {
  static std::string line;
  line = "Updated ownership and permissions for ";
  append_quoted(line, path);
  line += '\n';
  write_line(STDOUT_FILENO, line);
}

void report_ownership_failure(const std::string& path, int err) { report_not_owned(path, system_error_text(err)); }

void report_permissions_failure(const std::string& path, int err) {
  write_line(STDERR_FILENO, "Failed to update permissions of " + quoted_path(path) + ": " + system_error_text(err) + "\n");
}

void report_status_failure(const std::string& path, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    report_ownership_failure(path, err);
    return;
  }
  write_line(STDERR_FILENO, "Failed to get status of " + quoted_path(path) + ": " +
                                filesystem_error_text("symlink_status", path, err) + "\n");
}

void report_iteration_failure(const std::string& path, const char* what, int err, bool with_path) {
  write_line(STDERR_FILENO, "Warning: Failed to iterate " + quoted_path(path) + ": " +
                                filesystem_error_text(what, with_path ? path : std::string(), err) +
                                " (will still try to fix directory permissions)\n");
}

void report_symlink(const std::string& path) {
  write_line(STDERR_FILENO, quoted_path(path) + " is a symlink, not modifying permission\n");
}

void report_hard_link(const std::string& path, unsigned long links) {
  report_not_owned(path, hard_links_text(links) + "\"/proc/sys/fs/protected_hardlinks\" is not 1");
}

void report_hard_link_of_another(const std::string& path, unsigned long links, unsigned long owner) {
  report_not_owned(path, hard_links_text(links) + "belongs to uid " + std::to_string(owner));
}

void report_shared_directory(const std::string& path, unsigned long owner) {
  report_not_owned(path, "a directory shared with the sticky bit stays with its owner, uid " + std::to_string(owner));
}

void report_kept_in_shared_directory(const std::string& path, unsigned long owner) {
  report_not_owned(path, "owned by uid " + std::to_string(owner) + " inside a directory shared with the sticky bit");
}
