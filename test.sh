#!/usr/bin/env bash
# Installs what is missing, builds Tessel with warnings as errors, and runs every test through CTest.
# Under CI (CI=true) the build is made with clang and also carries AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzz targets, which tests/fuzz/run.sh then runs from it.
# The tests of every program run in random order; gtest prints the seed of each program, and
# GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=<seed> repeats that order.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
build=${TESSEL_BUILD_DIR:-build}
opts=(-DTESSEL_WERROR=ON)
if [ "${CI:-}" = "true" ] || [ "${TESSEL_SANITIZE:-}" = "1" ]; then
    build=${TESSEL_BUILD_DIR:-build-sanitize}
    # clang builds the sanitized tree in about 60% of gcc's time, and one build serves the fuzz
    # targets too.
    opts+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSEL_SANITIZE=ON
           -DTESSEL_FUZZ=ON)
fi
# A fresh CI machine has an empty cache: ccache would only add its own work.
[ "${CI:-}" = "true" ] && opts+=(-DTESSEL_CCACHE=OFF)
export GTEST_SHUFFLE="${GTEST_SHUFFLE:-1}"
cmake -S . -B "$build" -G Ninja "${opts[@]}"
cmake --build "$build" -j "$(nproc)"
# Most tests wait on sockets, timers and X servers: twice as many as there are cores keep them busy.
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) * 2))" "$@"
