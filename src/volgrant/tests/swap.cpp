// Test helper, preloaded into volgrant: right after the tool opens the path
// named by VOLGRANT_SWAP_AFTER (its first lookup of an argument), exchanges
// VOLGRANT_SWAP_A and VOLGRANT_SWAP_B once, so that its next lookup of the
// same argument reaches another file, every run alike.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Open = int (*)(const char*, int, ...);

int swap_after(const char* path, int fd) {
  static bool done = false;
  const char* after = std::getenv("VOLGRANT_SWAP_AFTER");
  if (!done && after && std::strcmp(path, after) == 0) {
    done = true;
    if (::renameat2(AT_FDCWD, std::getenv("VOLGRANT_SWAP_A"), AT_FDCWD, std::getenv("VOLGRANT_SWAP_B"),
                    RENAME_EXCHANGE) != 0) {
      std::perror("swap");
      std::abort();
    }
  }
  return fd;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // glibc's rule: O_TMPFILE includes O_DIRECTORY, whose plain opens pass no mode.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
  return swap_after(path, real(path, flags, mode));
}

// The same call under its other name.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
