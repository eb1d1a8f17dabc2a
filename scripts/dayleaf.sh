#!/usr/bin/env bash
# Set up, build, install and start the diary. The diary keeps its files beside the program,
# so the program runs from a folder of the user's own, not from build/: deleting build/ or
# building again never touches the diary. The folder is $DAYLEAF_HOME, by default
# $XDG_DATA_HOME/dayleaf (~/.local/share/dayleaf).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
home=${DAYLEAF_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/dayleaf}
mkdir -p "$home"
home=$(cd "$home" && pwd -P)
case "$home/" in
  "$(cd "$root" && pwd -P)/"*)
    echo "dayleaf.sh: $home is inside the source tree; choose a folder outside it (DAYLEAF_HOME)" >&2
    exit 1 ;;
esac
"$root/scripts/build.sh"
# Only the program, its help file and the main dictionary are copied; the diary's table,
# settings and user dictionary are never among them.
cmake --install "$root/build" --prefix "$home" --component dayleaf >/dev/null
echo "The diary is in $home"
exec "$home/dayleaf" "$@"
