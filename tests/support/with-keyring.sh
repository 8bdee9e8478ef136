#!/usr/bin/env bash
# Runs a test program inside the private D-Bus session of dbus-run-session, with a fresh
# gnome-keyring-daemon that holds an unlocked "login" collection.
set -u
export XDG_DATA_HOME="${TESSEL_HOME:-$(mktemp -d)}/keyring-data"
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME"
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
export TESSEL_KEYRING_EXPECTED=1
"$@"
rc=$?
kill "${GNOME_KEYRING_PID:-}" 2>/dev/null
rm -rf "$XDG_RUNTIME_DIR"
exit $rc
