#!/bin/sh
# Runs a command on a private session bus with its own unlocked Secret Service (gnome-keyring), in a
# throwaway home folder, so tests never touch the keychain of the person running them.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/tavio-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/run" "$home/config"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config"
dbus-run-session -- sh -c '
    printf "tavio-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
        sleep 0.1
    done
    exec "$@"' sh "$@"
