#!/usr/bin/env bash
# Installs the Debian 12 packages that Tessel needs, skipping those present:
#   tools/install-deps.sh run    what building and running the program and the local server need
#                                (./run.sh)
#   tools/install-deps.sh test   that, and what the tests, benchmarks and CI use (./test.sh; the
#                                default)
set -euo pipefail
selection=${1:-test}
case "$selection" in
run | test) ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
packages=(
    build-essential cmake ninja-build ccache pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-multimedia-dev
    libxml2-dev libsecret-1-dev libsqlite3-dev libssl-dev openssl
    libidn11-dev libicu-dev libminizip-dev zlib1g-dev libopencore-amrnb-dev
    libxcb1-dev libxcb-screensaver0-dev libqrencode-dev
    fonts-noto-cjk fonts-noto-color-emoji
)
# The program loads Qt's own Chinese translations.
packages+=(qt6-translations-l10n)
# The build tree configures the test and benchmark programs too, also when only the program is
# built.
packages+=(libgtest-dev libgmock-dev libbenchmark-dev)
if [ "$selection" = test ]; then
    packages+=(sqlite3 unzip)
    # Each test program runs in a private D-Bus session, some with a throwaway keyring.
    packages+=(gnome-keyring dbus dbus-x11 libsecret-tools)
    # CI builds with clang, the sanitizers and the fuzz targets.
    packages+=(clang libclang-rt-14-dev)
    # The end-to-end tests drive the real program under Xvfb with real input events.
    packages+=(xvfb xauth xdotool)
    # The file-transfer benchmark sets its figures beside curl moving the same file.
    packages+=(curl)
    # Links the test programs.
    packages+=(mold)
    # The voice-clip tests check our AMR codec against independent encoders and decoders.
    packages+=(sox libsox-fmt-all espeak-ng ffmpeg)
    # The peer-to-peer tests check our bytestream exchange against an independent XMPP proxy,
    # which the tests start on loopback themselves.
    packages+=(prosody python3-slixmpp)
    # The QR-code tests read the codes shown back with an independent decoder.
    packages+=(zbar-tools)
    # The open-file tests run the desktop's own opener.
    packages+=(xdg-utils)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"

# Another package run (an update at boot) may hold apt's locks for minutes. apt-get waits for the
# two dpkg locks only when installing, given DPkg::Lock::Timeout; for the lists lock, which
# update takes, it waits for nothing. So these are waited for here, up to lock_wait seconds.
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
lock_wait=600
deadline=$((SECONDS + lock_wait))
# Prints which lock is held and by whom; fails when none is. apt's locks are fcntl locks, which
# /proc/locks lists by device and inode, whoever the reader is.
lock_holder() {
    local file major minor inode pid
    for file in "${locks[@]}"; do
        read -r major minor inode < <(stat -c '%Hd %Ld %i' "$file" 2>/dev/null) || continue
        # A line with "->" is a process waiting for the lock, not holding it.
        pid=$(awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
            '$2 != "->" && $6 == id { print $5; exit }' /proc/locks)
        if [ -n "$pid" ]; then
            echo "$file is held by process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo '?'))"
            return 0
        fi
    done
    return 1
}
waiting_said=""
wait_for_locks() {
    local holder
    while holder=$(lock_holder); do
        if [ -z "$waiting_said" ]; then
            echo "Waiting for another package run to finish (up to $((lock_wait / 60)) min): $holder"
            waiting_said=1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "$0: another package run still holds apt's lock after $((lock_wait / 60)) min:" \
                "$holder; run this again once it has finished" >&2
            return 1
        fi
        sleep 1
    done
}
while :; do
    wait_for_locks
    status=0
    $sudo apt-get update -qq || status=$?
    [ "$status" -eq 0 ] && break
    # Another run took the lock between the look and apt's own try: that one is waited for too.
    lock_holder >/dev/null || exit "$status"
done
wait_for_locks
# Installing a server package must not start its daemon on this machine.
policy=/usr/sbin/policy-rc.d
placed=""
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod +x "$policy"
    placed=1
fi
status=0
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "${missing[@]}" ||
    status=$?
[ -n "$placed" ] && $sudo rm -f "$policy"
exit $status
