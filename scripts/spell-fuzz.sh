#!/usr/bin/env bash
# Builds the dictionary readers' libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: scripts/spell-fuzz.sh [seconds, default 20] [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
out=${2:-"$root/build-spell-fuzz"}
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -O1 -g -I"$root/spell/include" $(pkg-config --cflags hunspell))
libs=($(pkg-config --libs hunspell))
srcs=("$root/spell/src/acropspell.cpp" "$root/spell/src/dictfiles.cpp")
"$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$root/fuzz/spell/fuzz_dictionary.cpp" "${srcs[@]}" "${libs[@]}" -o "$out/fuzz_dictionary"
"$cxx" "${flags[@]}" "$root/spell/tools/makedict.cpp" "${srcs[@]}" "${libs[@]}" -o "$out/makedict"

# Seeds: a small main dictionary of ours and a user dictionary, made by the real writers.
printf 'SET UTF-8\nTRY esianrtolcdugmfphbyvkw\nSFX S Y 1\nSFX S 0 s .\nREP 1\nREP f ph\n' >"$out/seed.aff"
printf '4\nthe\nwhich\ncafé/S\nŒuvre\n' >"$out/seed.dic"
printf 'wich which\n' >"$out/seed.fix"
"$out/makedict" "$out/seed.aff" "$out/seed.dic" "$out/seed.fix" "$out/seeds/main.dct"
printf 'Dayleaf user dictionary 1\nDayleaf\nnaïve\nend 2 %s\n' \
  "$(printf 'Dayleaf\nnaïve\n' | python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(sys.stdin.buffer.read()))')" \
  >"$out/seeds/user.dct"
printf 'Teh' >"$out/seeds/word"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export SPELL_FUZZ_DICTIONARY="$out/seeds/main.dct"
"$out/fuzz_dictionary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" "$out/corpus" "$out/seeds"
