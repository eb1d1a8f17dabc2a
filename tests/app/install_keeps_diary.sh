#!/usr/bin/env bash
# Installing the built program into a folder that already holds a diary brings the program,
# its help file and the main dictionary and leaves the diary's own files byte for byte.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
for f in DAYLEAF.DBF DAYLEAF.FPT DAYLEAF.CDX DL.INI dayleafu.dct; do
  printf 'the user'"'"'s %s\n' "$f" >"$prefix/$f"
done
printf 'an old program\n' >"$prefix/dayleaf"
chmod +x "$prefix/dayleaf"
(cd "$prefix" && sha256sum DAYLEAF.DBF DAYLEAF.FPT DAYLEAF.CDX DL.INI dayleafu.dct) >"$prefix.sums"
trap 'rm -rf "$prefix" "$prefix.sums"' EXIT
cmake --install "$build" --prefix "$prefix" --component dayleaf >/dev/null
(cd "$prefix" && sha256sum -c --quiet "$prefix.sums")
for f in dayleaf DAYLEAF.HLP dayleaf.dct; do
  cmp -s "$build/app/$f" "$prefix/$f" || { echo "$f is not the built one" >&2; exit 1; }
done
extra=$(cd "$prefix" && ls | grep -vxE 'dayleaf|DAYLEAF\.(HLP|DBF|FPT|CDX)|DL\.INI|dayleaf(u)?\.dct' || true)
[ -z "$extra" ] || { echo "the install left more: $extra" >&2; exit 1; }
echo "installed beside the diary, the diary untouched"
