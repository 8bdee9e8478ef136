#!/usr/bin/env bash
# Installs what is missing, builds Tessel with warnings as errors, and runs the tests through CTest.
# Under CI (CI=true) the build is made with clang and also carries AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzz targets, which tests/fuzz/run.sh then runs from it.
# The tests of every program run in random order; gtest prints the seed of each program, and
# GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=<seed> repeats that order.
set -euo pipefail
cd "$(dirname "$0")"
usage() {
    cat <<'USAGE'
usage: ./test.sh [ctest arguments]

Installs the missing packages (tools/install-deps.sh test), builds into build (TESSEL_BUILD_DIR
names another folder) and runs the tests through CTest; the arguments go to ctest:
  ./test.sh                   builds everything and runs every test
  ./test.sh -L unit           builds and runs only the programs with that label
  ./test.sh -R Pattern        builds and runs only the programs whose names match
  ./test.sh -R X --repeat until-fail:5
With a selection (-R, -E, -L, -LE, -I, -U) only the programs CTest selects are built, with what
they need; without one, everything is built.
CI=true or TESSEL_SANITIZE=1 builds with clang, the sanitizers and the fuzz targets into
build-sanitize. GTEST_SHUFFLE=0 runs each program's tests in their written order.
USAGE
}
for arg in "$@"; do
    case "$arg" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
done
./tools/install-deps.sh test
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

# The targets of the tests a selection names; nothing printed (so everything is built) without a
# selection, or when a test's program is not a target of its own name.
selected_targets() {
    local selection="" arg
    for arg in "$@"; do
        case "$arg" in
        -R | -E | -L | -LE | -I | -U | --tests-regex | --exclude-regex | --label-regex | \
            --label-exclude | --tests-information | --union | -R?* | -E?* | -L?* | -I?*)
            selection=1
            ;;
        esac
    done
    [ -n "$selection" ] || return 0
    local names known name targets=()
    names=$(ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#[0-9]*: *//p') || return 0
    known=$(cmake --build "$build" --target help | sed -n 's/^\([^: ]*\): .*/\1/p')
    for name in $names; do
        if grep -qx -- "$name" <<<"$known"; then
            targets+=("$name")
        elif [[ $name == bench_* ]] && grep -qx -- "${name#bench_}" <<<"$known"; then
            targets+=("${name#bench_}")
        else
            return 0
        fi
    done
    # A selection of no test builds nothing.
    echo "${targets[*]:-none}"
}
targets=$(selected_targets "$@")
if [ -z "$targets" ]; then
    cmake --build "$build" -j "$(nproc)"
elif [ "$targets" != none ]; then
    # shellcheck disable=SC2086
    cmake --build "$build" -j "$(nproc)" --target $targets
fi
# Most tests wait on sockets, timers and X servers: twice as many as there are cores keep them busy.
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) * 2))" "$@"
