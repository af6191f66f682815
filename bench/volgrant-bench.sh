#!/usr/bin/env bash
# Times `volgrant -u N -g N` over a tree of 100,000 entries against what an
# operator would run instead (`chown -R -P N:N tree && chmod -R g+r tree`),
# alternating the two, and prints the median of the per-pair time ratios
# (volgrant / coreutils; below 1.0 means volgrant is faster).
#
# Builds volgrant in build/release (Release, no sanitizers). Runs as root; the
# tree lives on a tmpfs at /mnt/data inside a private mount namespace, so
# nothing on the machine changes. volgrant's output goes to /dev/null, still
# written and flushed line by line.
#
# Usage: bench/volgrant-bench.sh [pairs]   (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=${1:-9}
owner=1234

if [ -z "${VOLGRANT_BENCH_INSIDE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root." >&2
    exit 1
  fi
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQ_TESTS=OFF >/dev/null
  cmake --build build/release --target volgrant >/dev/null
  exec unshare --mount --propagation private env VOLGRANT_BENCH_INSIDE=1 "$0" "$@"
fi

volgrant=$PWD/build/release/src/volgrant/volgrant
mount -t tmpfs -o mode=755 tmpfs /mnt
mkdir /mnt/data
tree=/mnt/data/tree
mkdir "$tree"
# 100 directories of 999 files each: 100,000 entries below the top.
for d in $(seq -w 0 99); do
  mkdir "$tree/d$d"
  (cd "$tree/d$d" && touch f{000..998})
done
echo "entries below the top: $(find "$tree" -mindepth 1 | wc -l)"

# Both commands start from the same state: owned by root, no group read.
reset_tree() {
  chown -R -P 0:0 "$tree"
  chmod -R g-r "$tree"
}

now_ns() { date +%s%N; }

ratios=()
for i in $(seq 1 "$pairs"); do
  reset_tree
  start=$(now_ns)
  "$volgrant" -u "$owner" -g "$owner" "$tree" >/dev/null
  mid=$(now_ns)
  reset_tree
  mid2=$(now_ns)
  chown -R -P "$owner:$owner" "$tree" && chmod -R g+r "$tree"
  end=$(now_ns)
  ours=$(((mid - start) / 1000))
  theirs=$(((end - mid2) / 1000))
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  printf 'pair %2d: volgrant %8d us   chown+chmod %8d us   ratio %s\n' "$i" "$ours" "$theirs" "$ratio"
done

median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "median ratio volgrant / (chown -R -P && chmod -R g+r): $median"
