#!/usr/bin/env bash
# Builds the RTF reader's libFuzzer target with clang and AddressSanitizer and runs it for
# a bounded time. Usage: scripts/richtext-fuzz.sh [seconds, default 20] [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
out=${2:-"$root/build-richtext-fuzz"}
mkdir -p "$out/corpus" "$out/artifacts"

cxx=${CXX_FUZZ:-clang++}
qt_flags=$(pkg-config --cflags --libs Qt6Gui Qt6Core)
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/richtext/include" -I"$root/richtext/src" -I"$root/platform/include" \
  "$root/fuzz/richtext/rtf_fuzz.cpp" \
  "$root/richtext/src/rtfreader.cpp" "$root/richtext/src/rtfwriter.cpp" \
  "$root/richtext/src/codepage.cpp" "$root/richtext/src/textsearch.cpp" \
  $qt_flags -o "$out/rtf_fuzz"

# The seeds stay in the repository; what the fuzzer finds goes to the build folder.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
"$out/rtf_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/richtext/rtf.dict" -artifact_prefix="$out/artifacts/" \
  "$out/corpus" "$root/fuzz/richtext/corpus"
