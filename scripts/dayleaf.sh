#!/usr/bin/env bash
# Set up, build and start the diary. The diary keeps its files beside the program,
# in build/app/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
exec "$root/build/app/dayleaf" "$@"
