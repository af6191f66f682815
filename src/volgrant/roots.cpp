#include "roots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <optional>

#include "quote.h"

namespace fs = std::filesystem;

const std::vector<std::string> allowed_paths{"/mnt/data", "/var/run/mirelund/qtm17", "/run/lock", "/vez_data"};

namespace {

// Why a directory to be passed through could be changed by someone other
// than root; empty when it cannot.
std::string untrusted_directory(const fs::path& directory) {
  struct stat st;
  if (::lstat(directory.c_str(), &st) != 0) {
    return quoted_path(directory.string()) + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return quoted_path(directory.string()) + ": " + std::strerror(ENOTDIR);
  }
  if (st.st_uid != 0) {
    return quoted_path(directory.string()) + " is owned by uid " + std::to_string(st.st_uid);
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return quoted_path(directory.string()) + " is writable by group or others";
  }
  return {};
}

// Resolves a root one component at a time from "/", as the kernel would,
// checking each directory before looking into it: once a directory is known
// to be root's alone, what it holds cannot change under the caller. A part
// that does not exist is taken as written. Returns nothing, with the reason
// in `why`, when the way is not root's alone.
std::optional<fs::path> resolve_root(const fs::path& root, std::string& why) {
  std::vector<fs::path> todo(root.begin(), root.end());
  std::reverse(todo.begin(), todo.end());
  fs::path resolved = "/";
  int links_followed = 0;
  while (!todo.empty()) {
    const fs::path component = todo.back();
    todo.pop_back();
    if (component.empty() || component == "/" || component == ".") {
      continue;
    }
    if (component == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    if (!(why = untrusted_directory(resolved)).empty()) {
      return std::nullopt;
    }
    const fs::path next = resolved / component;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        why = quoted_path(next.string()) + ": " + std::strerror(errno);
        return std::nullopt;
      }
      fs::path rest = next;
      for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
        rest /= *it;
      }
      return rest.lexically_normal();
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = next;
      continue;
    }
    if (st.st_uid != 0) {
      why = "symbolic link " + quoted_path(next.string()) + " is owned by uid " + std::to_string(st.st_uid);
      return std::nullopt;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(next.c_str(), target.data(), target.size());
    if (size < 0 || ++links_followed > 40) {
      why = quoted_path(next.string()) + ": " + std::strerror(size < 0 ? errno : ELOOP);
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(size));
    const fs::path link_target = target;
    if (link_target.is_absolute()) {
      resolved = "/";
    }
    todo.insert(todo.end(), std::make_reverse_iterator(link_target.end()),
                std::make_reverse_iterator(link_target.begin()));
  }
  return resolved;
}

}  // namespace

AllowedRoots::AllowedRoots() {
  for (const auto& root : allowed_paths) {
    std::string why;
    if (const auto resolved = resolve_root(root, why)) {
      usable_.push_back(*resolved);
    } else {
      std::cerr << "Warning: not using allowed path " << quoted_path(root) << ": " << why << std::endl;
    }
  }
}

bool AllowedRoots::allowed(const fs::path& path, fs::path& canonical) const {
  try {
    if (fs::is_symlink(fs::symlink_status(path))) {
      return false;
    }
    const fs::path abspath = fs::weakly_canonical(path);
    for (const auto& root : usable_) {
      const auto mismatch = std::mismatch(root.begin(), root.end(), abspath.begin(), abspath.end());
      if (mismatch.first == root.end()) {
        // "/mnt/data/" names the directory itself.
        canonical = abspath.has_filename() ? abspath : abspath.parent_path();
        return true;
      }
    }
  } catch (const fs::filesystem_error&) {
  }
  return false;
}
