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

now_ns() { date +%s%N; }

# Times one command from the reset state; prints microseconds.
timed() {
  reset_tree
  local start end
  start=$(now_ns)
  "$@"
  end=$(now_ns)
  echo $(((end - start) / 1000))
}

run_volgrant() { "$volgrant" -u "$owner" -g "$owner" "$tree" >/dev/null; }
run_coreutils() { chown -R -P "$owner:$owner" "$tree" && chmod -R g+r "$tree"; }
run_tmpfiles() { systemd-tmpfiles --create /mnt/conf/volgrant-bench.conf; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

against_tmpfiles=()
against_coreutils=()
for i in $(seq 1 "$rounds"); do
  ours=$(timed run_volgrant)
  tmpfiles=$(timed run_tmpfiles)
  coreutils=$(timed run_coreutils)
  against_tmpfiles+=("$(ratio "$ours" "$tmpfiles")")
  against_coreutils+=("$(ratio "$ours" "$coreutils")")
  printf 'round %2d: volgrant %8d us   systemd-tmpfiles %8d us   chown+chmod %8d us\n' \
    "$i" "$ours" "$tmpfiles" "$coreutils"
done

echo "median ratio volgrant / systemd-tmpfiles --create: $(printf '%s\n' "${against_tmpfiles[@]}" | median)"
echo "median ratio volgrant / (chown -R -P && chmod -R g+r): $(printf '%s\n' "${against_coreutils[@]}" | median)"
