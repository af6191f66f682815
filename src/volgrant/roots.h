// The fixed roots volgrant may work below, and the test of a command-line
// path against them.
//
// A root is only used when no one but root can redirect the way to it: every
// directory passed through to reach it (and every directory holding a
// symbolic link followed on the way) is owned by root and writable by no
// group or others, and every such link is owned by root. The root itself may
// be anyone's, or world-writable with the sticky bit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

extern const std::vector<std::string> allowed_paths;

class AllowedRoots {
 public:
  // Resolves every root, writing a "Warning: " line to standard error for
  // each one that is not used and why.
  AllowedRoots();

  // Whether a command-line path lies at or below a usable root. If so,
  // `canonical` is the path with every symbolic link resolved; the walk
  // opens it without following any link.
  bool allowed(const std::filesystem::path& path, std::filesystem::path& canonical) const;

 private:
  std::vector<std::filesystem::path> usable_;
};
