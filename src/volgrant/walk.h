// The walk over the command-line paths and everything below them.
//
// It runs as root, or set-user-id root, for callers who may own parts of the
// tree and change it while the walk runs. So it holds descriptors, not path
// texts: each entry is opened once, relative to the descriptor of the
// directory it was listed from and never through a symbolic link, and is
// examined and changed through that descriptor alone. A directory keeps only
// its name and its parent, so memory grows with the depth of the tree, not
// with its square; path texts are built only to be printed.
//
// For a caller other than root, a directory with the sticky bit is shared:
// what others own in it stays theirs, as the kernel's own rule for such
// directories says. Such a directory is changed only when the caller owns
// it, and an entry of another owner directly inside it is neither changed
// nor entered, nor passed through on the way to a command-line path; each
// refusal counts as a failure.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <stack>
#include <string>

#include "descriptor.h"
#include "entry.h"

class Walk {
 public:
  explicit Walk(const Grant& grant);

  // Queues a command-line path: `argument` as given (for messages and for the
  // kernel's own lookup), `canonical` the form checked against the roots.
  void add(const std::string& argument, const std::string& canonical);

  // Handles every queued path, depth first from the last one added, each
  // directory before its entries and these last-listed first. Returns the
  // number of failures.
  int run();

 private:
  // Where a directory lies: its name and its parent's place. A top-level
  // directory's name is the command-line path as given.
  struct Place {
    mutable std::shared_ptr<const Place> parent;
    std::string name;
    ~Place();
  };

  // A listed directory whose entries still wait: they are opened relative to
  // it. It closes with the last of them.
  struct Parent {
    Descriptor fd;
    std::shared_ptr<const Place> place;
    bool shared;  // entries of others in it are kept from the caller
  };

  struct Item {
    std::shared_ptr<const Parent> parent;  // none for a command-line path
    std::string name;
    std::string canonical;   // command-line paths only
    unsigned char type = 0;  // the listing's type hint (DT_UNKNOWN for command-line paths)
  };

  // An entry opened for handling: as a directory ready to list when it was
  // one at that moment, else with O_PATH.
  struct Opened {
    Descriptor fd;
    bool listable = false;
  };

  // A directory on the way to a command-line path that the caller may not pass.
  struct Kept {
    std::string path;
    uid_t owner = 0;
  };

  int visit(const Item& item);
  int visit_argument(const Item& item);
  int handle(const Item& item, int directory_fd, bool in_shared, const char* name, const std::string& path,
             const struct stat* expected);
  int list(const Item& item, int directory_fd, const char* name, const std::string& path, Opened& entry,
           const struct stat& st);
  int push_entries(const std::shared_ptr<const Parent>& directory, const std::string& path);

  // Whether a directory is one whose entries of others are kept from this caller.
  bool shared(const struct stat& directory) const;

  Descriptor open_directory_nofollow(const std::filesystem::path& directory, Kept& kept) const;

  static std::string path_of(const Item& item);

  Grant grant_;
  std::stack<Item> work_;
  // The listing buffer, taken once: too large for the caller's stack limit.
  std::unique_ptr<char[]> listing_;
};
