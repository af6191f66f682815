#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "report.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t listing_size = 32768;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// `directory / name` as std::filesystem::path joins them.
void append_component(std::string& path, const std::string& name) {
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
}

}  // namespace

Walk::Place::~Place() {
  // Let go of the ancestors one by one rather than by recursion, which a
  // chain of thousands of levels would take deeper than the stack allows.
  std::shared_ptr<const Place> up = std::move(parent);
  while (up && up.use_count() == 1) {
    up = std::move(up->parent);
  }
}

Walk::Walk(const Grant& grant) : grant_(grant), listing_(std::make_unique<char[]>(listing_size)) {}

void Walk::add(const std::string& argument, const std::string& canonical) {
  work_.push(Item{nullptr, argument, canonical, DT_UNKNOWN});
}

int Walk::run() {
  int failures = 0;
  while (!work_.empty()) {
    const Item item = std::move(work_.top());
    work_.pop();
    failures += visit(item);
  }
  return failures;
}

std::string Walk::path_of(const Item& item) {
  if (!item.parent) {
    return item.name;
  }
  static std::vector<const std::string*> names;
  names.clear();
  for (const Place* place = item.parent->place.get(); place; place = place->parent.get()) {
    names.push_back(&place->name);
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    append_component(path, **it);
  }
  append_component(path, item.name);
  return path;
}

int Walk::visit(const Item& item) {
  if (!item.parent) {
    return visit_argument(item);
  }
  return handle(item, item.parent->fd.get(), item.parent->shared, item.name.c_str(), path_of(item), nullptr);
}

bool Walk::shared(const struct stat& directory) const {
  return grant_.caller != 0 && S_ISDIR(directory.st_mode) && (directory.st_mode & S_ISVTX);
}

// Opens the directory at an absolute path one component at a time, refusing a
// symbolic link at each step: the result is the directory at that very path.
// The way there may not pass through a directory of another owner lying
// directly in a shared one, which the walk would not enter either: `kept`
// then names the first such directory, and no descriptor is returned.
Descriptor Walk::open_directory_nofollow(const fs::path& directory, Kept& kept) const {
  Descriptor fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  fs::path reached = "/";
  bool in_shared = false;
  for (const auto& component : directory.relative_path()) {
    if (!fd) {
      break;
    }
    if (component.empty()) {
      continue;
    }
    fd = Descriptor(::openat(fd.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    reached /= component;
    if (grant_.caller == 0 || !fd) {
      continue;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
      return Descriptor();
    }
    if (in_shared && st.st_uid != grant_.caller) {
      kept = Kept{reached.string(), st.st_uid};
      return Descriptor();
    }
    in_shared = shared(st);
  }
  return fd;
}

// A command-line path is looked up twice: by the kernel as written, so that
// a missing part or a trailing slash after a file fails as it should, and
// along its canonical form without following any link, which is what was
// checked against the roots. Only when both reach the same file is it handled.
int Walk::visit_argument(const Item& item) {
  const std::string& path = item.name;
  struct stat as_written;
  {
    const Descriptor fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &as_written) != 0) {
      report_status_failure(path, errno);
      return 1;
    }
  }
  const fs::path canonical = item.canonical;
  Kept kept;
  const Descriptor directory = open_directory_nofollow(canonical.parent_path(), kept);
  if (!kept.path.empty()) {
    report_kept_in_shared_directory(kept.path, kept.owner);
    return 1;
  }
  struct stat parent;
  if (!directory || ::fstat(directory.get(), &parent) != 0) {
    report_status_failure(path, errno);
    return 1;
  }
  const std::string name = canonical.has_filename() ? canonical.filename().string() : ".";
  return handle(item, directory.get(), shared(parent), name.c_str(), path, &as_written);
}

int Walk::handle(const Item& item, int directory_fd, bool in_shared, const char* name, const std::string& path,
                 const struct stat* expected) {
  Opened entry;
  if (item.type == DT_DIR || item.type == DT_UNKNOWN) {
    entry.fd = Descriptor(::openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    entry.listable = static_cast<bool>(entry.fd);
  }
  if (!entry.fd) {
    entry.fd = Descriptor(::openat(directory_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat st;
  if (!entry.fd || ::fstat(entry.fd.get(), &st) != 0) {
    report_status_failure(path, errno);
    return 1;
  }
  if (expected && !same_file(st, *expected)) {
    // Moved while this run looked at it.
    report_ownership_failure(path, ENOENT);
    return 1;
  }
  if (S_ISLNK(st.st_mode)) {
    report_symlink(path);
    return 0;
  }
  if (in_shared && st.st_uid != grant_.caller) {
    report_kept_in_shared_directory(path, st.st_uid);
    return 1;
  }
  const int failures = S_ISDIR(st.st_mode) ? list(item, directory_fd, name, path, entry, st) : 0;
  if (shared(st) && st.st_uid != grant_.caller) {
    // Entered all the same: the caller's own entries in it are handed over.
    report_shared_directory(path, st.st_uid);
    return failures + 1;
  }
  return failures + update_file_permissions(path, entry.fd.get(), st, grant_);
}

// Puts the entries of a directory on the work list. When the directory was
// not opened for listing (it was not one a moment before, or could not be
// read), it is opened again by name and used only if it is still the same.
int Walk::list(const Item& item, int directory_fd, const char* name, const std::string& path, Opened& entry,
               const struct stat& st) {
  Descriptor listing;
  if (entry.listable) {
    listing = Descriptor(::dup(entry.fd.get()));
  } else {
    listing = Descriptor(::openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (listing && (::fstat(listing.get(), &now) != 0 || !same_file(now, st))) {
      listing = Descriptor();
      errno = ENOENT;
    }
  }
  if (!listing) {
    report_iteration_failure(path, "directory iterator cannot open directory", errno, true);
    return 1;
  }
  auto place = std::make_shared<Place>();
  place->parent = item.parent ? item.parent->place : nullptr;
  place->name = item.name;
  const auto directory = std::make_shared<const Parent>(Parent{std::move(listing), std::move(place), shared(st)});
  return push_entries(directory, path);
}

int Walk::push_entries(const std::shared_ptr<const Parent>& directory, const std::string& path) {
  char* const buffer = listing_.get();
  for (;;) {
    const ssize_t size = ::getdents64(directory->fd.get(), buffer, listing_size);
    if (size == 0) {
      return 0;
    }
    if (size < 0) {
      report_iteration_failure(path, "directory iterator cannot advance", errno, false);
      return 1;
    }
    for (ssize_t offset = 0; offset < size;) {
      const auto* dirent = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += dirent->d_reclen;
      const char* entry_name = dirent->d_name;
      if (std::strcmp(entry_name, ".") != 0 && std::strcmp(entry_name, "..") != 0) {
        work_.push(Item{directory, entry_name, {}, dirent->d_type});
      }
    }
  }
}
