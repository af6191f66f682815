#!/usr/bin/env bash
# Times `volgrant -u N -g N` over a tree of 100,000 entries against what an
# operator would run instead: the race-safe `systemd-tmpfiles --create` with
# one line "Z <tree> ~0750 N N -", and `chown -R -P N:N tree && chmod -R g+r
# tree` (not race-safe). Each round times the three on the same starting
# state (owned by root, directories 0700, files 0600) and the script prints
# the median of the per-round time ratios (volgrant / other; below 1.0 means
# volgrant is faster).
#
# Builds volgrant in build/release (Release, no sanitizers). Runs as root; the
# tree lives on a tmpfs at /mnt/data inside a private mount namespace, so
# nothing on the machine changes. volgrant's output goes to /dev/null, still
# written line by line.
#
# Usage: bench/volgrant-bench.sh [rounds]   (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-9}
owner=1234

if [ -z "${VOLGRANT_BENCH_INSIDE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root." >&2
    exit 1
  fi
  if ! command -v systemd-tmpfiles >/dev/null; then
    echo "systemd-tmpfiles is missing: install the Debian package systemd." >&2
    exit 1
  fi
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQ_TESTS=OFF >/dev/null
  cmake --build build/release --target volgrant >/dev/null
  exec unshare --mount --propagation private env VOLGRANT_BENCH_INSIDE=1 "$0" "$@"
fi

volgrant=$PWD/build/release/src/volgrant/volgrant
mount -t tmpfs -o mode=755 tmpfs /mnt
mkdir /mnt/data /mnt/conf
tree=/mnt/data/tree
mkdir "$tree"
# 100 directories of 999 files each: 100,000 entries below the top.
for d in $(seq -w 0 99); do
  mkdir "$tree/d$d"
  (cd "$tree/d$d" && touch f{000..998})
done
echo "entries below the top: $(find "$tree" -mindepth 1 | wc -l)"
# "~": files without an execute bit get none, so they end 0640 as with volgrant.
echo "Z $tree ~0750 $owner $owner -" >/mnt/conf/volgrant-bench.conf

reset_tree() {
  chown -R -P 0:0 "$tree"
  chmod -R u=rwX,go= "$tree"
}

# Runs one shell command from the reset state; prints its elapsed and its
# processor seconds.
timed() {
  reset_tree
  /usr/bin/time -f "%e %U %S" -o /mnt/conf/time sh -c "$1"
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' /mnt/conf/time
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A ratios
for i in $(seq 1 "$rounds"); do
  read -r ours ours_cpu < <(timed "'$volgrant' -u $owner -g $owner '$tree' >/dev/null")
  read -r tmpfiles tmpfiles_cpu < <(timed "systemd-tmpfiles --create /mnt/conf/volgrant-bench.conf")
  read -r coreutils coreutils_cpu < <(timed "chown -R -P $owner:$owner '$tree' && chmod -R g+r '$tree'")
  ratios[tmpfiles]+="$(ratio "$ours" "$tmpfiles") "
  ratios[coreutils]+="$(ratio "$ours" "$coreutils") "
  ratios[tmpfiles_cpu]+="$(ratio "$ours_cpu" "$tmpfiles_cpu") "
  ratios[coreutils_cpu]+="$(ratio "$ours_cpu" "$coreutils_cpu") "
  printf 'round %2d (elapsed / processor s): volgrant %s / %s   systemd-tmpfiles %s / %s   chown+chmod %s / %s\n' \
    "$i" "$ours" "$ours_cpu" "$tmpfiles" "$tmpfiles_cpu" "$coreutils" "$coreutils_cpu"
done

medians() { for r in ${ratios[$1]}; do echo "$r"; done | median; }
echo "median ratio volgrant / systemd-tmpfiles --create: elapsed $(medians tmpfiles), processor $(medians tmpfiles_cpu)"
echo "median ratio volgrant / (chown -R -P && chmod -R g+r): elapsed $(medians coreutils), processor $(medians coreutils_cpu)"
