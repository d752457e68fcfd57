#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the installed app is whole: the desktop entry and the
# AppStream data validate, the entry starts the installed program, and a tavio: link opened with xdg-open
# reaches the running app once the entry is registered as the scheme's handler.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/app.tavio.Tavio.desktop
desktop-file-validate "$entry"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/app.tavio.Tavio.metainfo.xml" >/dev/null
test -s "$prefix/share/icons/hicolor/scalable/apps/app.tavio.Tavio.svg"
grep -qx "Exec=$prefix/bin/tavio %U" "$entry"
grep -qx "MimeType=x-scheme-handler/tavio;text/plain;" "$entry"
"$prefix/bin/tavio" --version | grep -q '^tavio '
test -x "$prefix/bin/tavio-render" && test -x "$prefix/bin/tavio-cloud"

# A desktop of its own: the entry registered for the scheme, the app on the offscreen platform.
mkdir -m 700 "$scratch/run"
export XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data-home
export XDG_DATA_DIRS=$prefix/share:/usr/share TAVIO_DATA_DIR=$scratch/data
export QT_QPA_PLATFORM=offscreen DISPLAY=${DISPLAY:-:99} XDG_CURRENT_DESKTOP= ASAN_OPTIONS=detect_leaks=0
xdg-mime default app.tavio.Tavio.desktop x-scheme-handler/tavio
test "$(xdg-mime query default x-scheme-handler/tavio)" = app.tavio.Tavio.desktop

"$prefix/bin/tavio" &
app_pid=$!
for _ in $(seq 300); do
    ls "$XDG_RUNTIME_DIR"/tavio-* >/dev/null 2>&1 && break
    sleep 0.1
done
xdg-open 'tavio://x?text=Opened%20with%20xdg-open'
sqlite3 "$TAVIO_DATA_DIR/defaults.sqlite" "SELECT value FROM entries WHERE key = 'tavio.look'" | grep -q '"text":"Opened with xdg-open"'
echo "installed app reached through xdg-open"
