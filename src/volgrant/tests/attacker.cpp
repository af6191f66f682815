// Test helper: what an unprivileged user does to its own folder while
// volgrant walks it. Prints "ready" once set up, then runs until killed.
//
//   volgrant-attacker symlink DIR TARGET NAME...
//       swaps each named directory for a symbolic link to TARGET and back;
//   volgrant-attacker follow DIR A1 B1 A2 B2 ...
//       watches DIR with inotify and, whenever an entry has its owner or
//       mode changed, keeps exchanging (RENAME_EXCHANGE) both its own pair,
//       whose calls the walk is between, and the pair the walk comes to next
//       (it handles a folder's entries last-listed first).

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void swap_for_links(int dir, const char* target, const std::vector<std::string>& names) {
  for (;;) {
    for (const auto& name : names) {
      const std::string away = name + ".away";
      if (::renameat(dir, name.c_str(), dir, away.c_str()) != 0) {
        continue;
      }
      ::symlinkat(target, dir, name.c_str());
      ::unlinkat(dir, name.c_str(), 0);
      ::renameat(dir, away.c_str(), dir, name.c_str());
    }
  }
}

// The entries of a directory in the order the walk handles them.
std::vector<std::string> walk_order(int dir) {
  std::vector<std::string> order;
  DIR* listing = ::fdopendir(::dup(dir));
  while (const struct dirent* entry = ::readdir(listing)) {
    order.insert(order.begin(), entry->d_name);
  }
  ::closedir(listing);
  return order;
}

[[noreturn]] void follow(int dir, const char* path, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::map<std::string, std::size_t> pair_of;
  for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
    pair_of[names[i]] = pair_of[names[i + 1]] = pairs.size();
    pairs.emplace_back(names[i], names[i + 1]);
  }
  // For each name, the pair whose first entry the walk reaches after it.
  std::map<std::string, std::size_t> next_pair;
  const std::vector<std::string> order = walk_order(dir);
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t k = i + 1; k < order.size() && pair_of.count(order[i]); ++k) {
      if (pair_of.count(order[k]) && pair_of[order[k]] != pair_of[order[i]]) {
        next_pair[order[i]] = pair_of[order[k]];
        break;
      }
    }
  }
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ::inotify_add_watch(watch, path, IN_ATTRIB);
  std::puts("ready");
  std::fflush(stdout);
  const std::pair<std::string, std::string>* targets[2] = {nullptr, nullptr};
  std::size_t turn = 0;
  alignas(struct inotify_event) char events[65536];
  for (;;) {
    const ssize_t size = ::read(watch, events, sizeof events);
    for (ssize_t offset = 0; offset < size;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + offset);
      offset += static_cast<ssize_t>(sizeof *event + event->len);
      const auto own = event->len ? pair_of.find(event->name) : pair_of.end();
      if (own != pair_of.end()) {
        const auto ahead = next_pair.find(event->name);
        targets[0] = &pairs[own->second];
        targets[1] = ahead != next_pair.end() ? &pairs[ahead->second] : targets[0];
      }
    }
    if (const auto* target = targets[++turn % 2]) {
      ::renameat2(dir, target->first.c_str(), dir, target->second.c_str(), RENAME_EXCHANGE);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s symlink DIR TARGET NAME... | follow DIR NAME...\n", argv[0]);
    return 2;
  }
  const int dir = ::open(argv[2], O_RDONLY | O_DIRECTORY);
  if (dir < 0) {
    std::perror(argv[2]);
    return 2;
  }
  if (std::strcmp(argv[1], "symlink") == 0) {
    std::puts("ready");
    std::fflush(stdout);
    swap_for_links(dir, argv[3], std::vector<std::string>(argv + 4, argv + argc));
  }
  follow(dir, argv[2], std::vector<std::string>(argv + 3, argv + argc));
}
