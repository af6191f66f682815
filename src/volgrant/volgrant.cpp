// volgrant: hands files and directories at or below a fixed set of roots to a
// user and group and adds group permission bits.

#include <getopt.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "quote.h"
#include "roots.h"
#include "walk.h"

namespace {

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
    std::cerr << " - " << quoted_path(root) << std::endl;
  }
}

// The command-line paths that passed the test against the roots, each with
// the canonical form it passed with.
using Paths = std::vector<std::pair<std::string, std::string>>;

int options(int argc, char** argv, Paths& paths, Grant& grant) {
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
        if (grant.uid != 0 && grant.uid != newUid) {
          std::cerr << "Error: can only set foreign uid as root" << std::endl;
          return 1;
        }
        grant.uid = newUid;
        break;
      }
      case 'g': {
        const int newGid = std::atoi(optarg);
        if (getuid() != 0 && grant.gid != newGid) {
          std::cerr << "Error: can only set foreign gid as root" << std::endl;
          return 1;
        }
        grant.gid = newGid;
        break;
      }
      case 's':
        grant.setgid = true;
        break;
      default:
        usage();
        std::exit(opt == 'h' ? 0 : 1);
    }
  }
  if (optind >= argc) {
    return 0;
  }
  const AllowedRoots roots;
  for (int i = optind; i < argc; ++i) {
    std::filesystem::path canonical;
    if (!roots.allowed(argv[i], canonical)) {
      std::cerr << "Error: path " << quoted_path(argv[i]) << " is not an allowed path." << std::endl;
      usage();
      return 1;
    }
    paths.emplace_back(argv[i], canonical.string());
  }
  return 0;
}

// The walk holds a descriptor for each directory level that still has
// entries waiting; let it have as many as the system allows this process.
void raise_descriptor_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int run(int argc, char** argv) {
  Grant grant{static_cast<int>(getuid()), static_cast<int>(getgid()), false, getuid()};
  Paths paths;
  const int ret = options(argc, argv, paths, grant);
  if (ret != 0) {
    return ret;
  }
  raise_descriptor_limit();
  Walk walk(grant);
  for (const auto& [argument, canonical] : paths) {
    walk.add(argument, canonical);
  }
  return walk.run();
}

}  // namespace

int main(int argc, char** argv) {
  int failures;
  try {
    failures = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Entries are left unchanged; say so rather than abort.
    std::cerr << "Error: out of memory, entries left unchanged" << std::endl;
    return 1;
  }
  // An exit status keeps only the low eight bits: 256 failures must not read as success.
  return std::min(failures, 255);
}
