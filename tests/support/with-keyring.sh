#!/usr/bin/env bash
# Runs a test program inside the private D-Bus session of dbus-run-session, with a fresh
# gnome-keyring-daemon that holds an unlocked default ("login") collection.
set -u
root="${TESSEL_HOME:-$(mktemp -d)}"
export XDG_DATA_HOME="$root/keyring-data"
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
rm -rf "$XDG_DATA_HOME"
mkdir -p "$XDG_DATA_HOME"

# An empty password makes the daemon ask a prompter, which a headless session lacks; any fixed
# password creates and unlocks the throwaway login collection without one.
printf 'tessel-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
keyring_pid=$!

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"
}
# On the bus within a tenth of a second on a quiet machine; a loaded one may take many times that.
deadline=$((SECONDS + 60))
until has_owner; do
    kill -0 "$keyring_pid" 2>/dev/null || break
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.05
done
if ! has_owner; then
    echo "with-keyring: gnome-keyring-daemon did not start:" >&2
    cat "$XDG_RUNTIME_DIR/keyring.log" >&2
    kill "$keyring_pid" 2>/dev/null
    rm -rf "$XDG_RUNTIME_DIR"
    exit 1
fi

export TESSEL_KEYRING_EXPECTED=1
"$@"
rc=$?
kill "$keyring_pid" 2>/dev/null
wait "$keyring_pid" 2>/dev/null
rm -rf "$XDG_RUNTIME_DIR"
exit $rc
