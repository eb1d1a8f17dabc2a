#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
# Usage: scripts/xbase-fuzz.sh [seconds per target, default 20]
# Exits non-zero when a target finds a crash; the input is kept as crash-<target>-*.
set -euo pipefail
secs="${1:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${XBASE_FUZZ_DIR:-$root/build-fuzz-xbase}"
mkdir -p "$out/obj" "$out/plain"
flags=(-std=c++20 -O1 -g -I"$root/xbase/include" -I"$root/xbase/src" $(pkg-config --cflags libsodium))
libs=($(pkg-config --libs libsodium))
san=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)

# The engine, once instrumented for fuzzing and once plain for the seed writer.
compile() {
  local src="$1" name
  name="$(basename "$src" .cpp)"
  clang++ "${flags[@]}" "${san[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$out/obj/$name.o"
  clang++ "${flags[@]}" -c "$src" -o "$out/plain/$name.o"
}
export -f compile
export out
export flags_str="${flags[*]}"
pids=()
for src in "$root"/xbase/src/*.cpp; do
  compile "$src" & pids+=($!)
  if (( ${#pids[@]} >= 8 )); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p"; done

clang++ "${flags[@]}" "$root/fuzz/xbase/make_seeds.cpp" "$out"/plain/*.o "${libs[@]}" -o "$out/make_seeds"
"$out/make_seeds" "$out/seeds"
status=0
for target in dbf fpt cdx expr; do
  clang++ "${flags[@]}" "${san[@]}" -fsanitize=fuzzer "$root/fuzz/xbase/fuzz_$target.cpp" "$out"/obj/*.o \
    "${libs[@]}" -o "$out/fuzz_$target"
  mkdir -p "$out/corpus/$target"
  echo "== fuzz_$target for ${secs}s"
  if ! "$out/fuzz_$target" -max_total_time="$secs" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$out/crash-$target-" "$out/corpus/$target" "$out/seeds/$target" \
        2>"$out/fuzz_$target.log"; then
    echo "fuzz_$target found a problem; see $out/fuzz_$target.log" >&2
    tail -40 "$out/fuzz_$target.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units" "$out/fuzz_$target.log" | tail -1
  fi
done
exit $status
