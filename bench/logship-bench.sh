#!/usr/bin/env bash
# Builds logship without sanitizers (build/release) and times it against
# openssl + curl uploading the same archive to a fast local sink.
# Arguments are passed on, e.g. --size-mib 1024 --runs 7.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQ_TESTS=OFF >/dev/null
cmake --build build/release --target logship
python3 bench/logship_bench.py build/release/cpp/src/log-upload/tool/logship "$@"
