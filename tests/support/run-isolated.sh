#!/bin/sh
# Runs one test program inside a private D-Bus session that starts no service, so no test reaches
# the session bus or the keyring of the machine it runs on. With --keyring the program gets a
# throwaway gnome-keyring-daemon in that session (with-keyring.sh).
here=$(dirname "$0")
outer="${DBUS_SESSION_BUS_ADDRESS:-}"
if [ -z "$outer" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    outer="unix:path=$XDG_RUNTIME_DIR/bus"
fi
export TESSEL_OUTER_SESSION_BUS="$outer"
if [ "${1:-}" = "--keyring" ]; then
    shift
    set -- "$here/with-keyring.sh" "$@"
fi
exec dbus-run-session --config-file="$here/private-session.conf" -- "$@"
