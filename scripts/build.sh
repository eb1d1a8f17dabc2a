#!/usr/bin/env bash
# Configures and builds the diary in build/ (Release with debug info).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAYLEAF_ONLY= >/dev/null
cmake --build "$root/build" -j "$(nproc)"
