#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one on its seed corpus.
#   tests/fuzz/run.sh [seconds-per-target] [target...]
# TESSEL_FUZZ_JOBS   parallel fuzzing processes per target (default 1)
# TESSEL_FUZZ_PARALLEL  targets fuzzed at once (default: the number of cores)
# TESSEL_FUZZ_BUILD  build folder (default build-fuzz); one configured with TESSEL_FUZZ=ON is reused
# New inputs are kept in <build>/fuzz-corpus/<target>, crashes in <build>/fuzz-artifacts/<target>.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
build=${TESSEL_FUZZ_BUILD:-$root/build-fuzz}
jobs=${TESSEL_FUZZ_JOBS:-1}

"$root/tools/install-deps.sh"
# A build that already carries the fuzz targets (./test.sh under CI) is used as it is.
if ! grep -q '^TESSEL_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTESSEL_FUZZ=ON -DTESSEL_WERROR=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF \
        >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in "$root"/tests/fuzz/*Fuzz.cpp "$root"/tests/fuzz/core/*Fuzz.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One target per core at a time; each prints its report when all have ended.
run_target() {
    local target=$1
    local seeds="$root/tests/fuzz/corpus/$target"
    local corpus="$build/fuzz-corpus/$target"
    local artifacts="$build/fuzz-artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                   -artifact_prefix="$artifacts/")
    [ "$jobs" -gt 1 ] && options+=(-fork="$jobs")
    if "$build/tests/fuzz/$target" "${options[@]}" "$corpus" "$seeds" 2>"$build/$target.log"; then
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target.log" || true
        return 0
    fi
    tail -n 40 "$build/$target.log"
    echo "$target failed; the input is in $artifacts"
    return 1
}

parallel=${TESSEL_FUZZ_PARALLEL:-$(nproc)}
running=0
for target in "${targets[@]}"; do
    rm -f "$build/$target.rc"
    ( set +e; run_target "$target" >"$build/$target.out" 2>&1; echo $? >"$build/$target.rc" ) &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

passed=0
failed=0
for target in "${targets[@]}"; do
    echo "== $target for ${seconds}s"
    cat "$build/$target.out"
    if [ "$(cat "$build/$target.rc" 2>/dev/null)" = "0" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
