#!/usr/bin/env bash
# Installs what is missing, builds Tessel, starts the local platform server with the demo seed and
# then the client pointed at it. TESSEL_HOME keeps the demo apart from a real account.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
build=${TESSEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
# Only the program and the local server: the tests and benchmarks are ./test.sh's.
cmake --build "$build" -j "$(nproc)" --target Tessel tessel-devserver
export TESSEL_HOME=${TESSEL_HOME:-$PWD/$build/demo-home}
mkdir -p "$TESSEL_HOME"
server_pid=""
if [ -x "$build/tools/devserver/tessel-devserver" ]; then
    "$build/tools/devserver/tessel-devserver" 127.0.0.1 --seed tools/devserver/demo.json &
    server_pid=$!
    trap 'kill $server_pid 2>/dev/null' EXIT
fi
"$build/Tessel" "$@"
