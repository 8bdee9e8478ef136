#!/usr/bin/env bash
# Installs what building and running need, builds Tessel and the local platform server, starts the
# server with the demo seed and, once it listens, the client pointed at it. TESSEL_HOME keeps the
# demo apart from a real account.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh run
build=${TESSEL_BUILD_DIR:-build}
# The options of ./test.sh, so that both use one build folder without rebuilding it each time.
cmake -S . -B "$build" -G Ninja -DTESSEL_WERROR=ON
# Only the program and the local server: the tests and benchmarks are ./test.sh's.
cmake --build "$build" -j "$(nproc)" --target Tessel tessel-devserver
case "$build" in
/*) home=$build/demo-home ;;
*) home=$PWD/$build/demo-home ;;
esac
export TESSEL_HOME=${TESSEL_HOME:-$home}
mkdir -p "$TESSEL_HOME"

server_out=$(mktemp)
server_pid=""
server_running() {
    # The shell's own record of its background job: once the job has ended its pid may be
    # another process's.
    [ -n "$server_pid" ] && jobs -rp | grep -qx "$server_pid"
}
stop_server() {
    if server_running; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -f "$server_out"
}
trap stop_server EXIT
"$build/tools/devserver/tessel-devserver" 127.0.0.1 --seed tools/devserver/demo.json \
    >"$server_out" &
server_pid=$!
# The server prints one READY line once every socket listens, or ends with its reason on stderr.
for _ in $(seq 300); do
    grep -q '^READY ' "$server_out" && break
    server_running || break
    sleep 0.1
done
if ! grep -q '^READY ' "$server_out"; then
    echo "run.sh: the local server did not start (see above); Tessel was not started." >&2
    exit 1
fi
"$build/Tessel" "$@"
