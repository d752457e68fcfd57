#!/usr/bin/env bash
# Packages the build tree as it is (scripts/package --from-build: dpkg-buildpackage, lintian, desktop entry and
# AppStream validation, the unit's exposure), then checks what the packages hold and that the packaged service
# starts on its own settings file and answers.
set -euo pipefail
source=$1
build=$2
work=$build/package
"$source/scripts/package" --from-build "$build" --out "$work"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
app=$work/tavio_${version}_$arch.deb
cloud=$work/tavio-cloud_${version}_$arch.deb

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Every file in its package, and nothing else: a new install rule shows up here.
files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
expect_files() {
    local deb=$1
    shift
    local want
    want=$(printf '%s\n' "$@" | sort)
    if [ "$(files "$deb")" != "$want" ]; then
        fail "$(basename "$deb") holds other files than expected:"
        diff <(echo "$want") <(files "$deb") >&2 || true
    fi
}
expect_files "$app" \
    ./usr/bin/tavio ./usr/bin/tavio-render \
    ./usr/share/applications/app.tavio.Tavio.desktop \
    ./usr/share/icons/hicolor/scalable/apps/app.tavio.Tavio.svg \
    ./usr/share/metainfo/app.tavio.Tavio.metainfo.xml \
    ./usr/share/doc/tavio/changelog.gz ./usr/share/doc/tavio/copyright \
    ./usr/share/man/man1/tavio.1.gz ./usr/share/man/man1/tavio-render.1.gz
expect_files "$cloud" \
    ./usr/bin/tavio-cloud \
    ./etc/tavio-cloud/tavio-cloud.conf \
    ./lib/systemd/system/tavio-cloud.service \
    ./usr/share/doc/tavio-cloud/changelog.gz ./usr/share/doc/tavio-cloud/copyright \
    ./usr/share/doc/tavio-cloud/cloud-postgresql.md \
    ./usr/share/lintian/overrides/tavio-cloud \
    ./usr/share/man/man1/tavio-cloud.1.gz

# Dependencies: the libraries the tools found, the QML modules the import scanner found, the SQLite driver.
depends() { dpkg-deb --field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//; s/|.*//'; }
for package in libqt6quick6 libqt6sql6 qml6-module-qtquick-controls qml6-module-qtquick-dialogs \
    qml6-module-qtquick-layouts libqt6sql6-sqlite fonts-dejavu-core; do
    depends "$app" | grep -qx "$package" || fail "tavio does not depend on $package"
done
for package in libqt6network6 libqt6sql6 libqt6sql6-sqlite; do
    depends "$cloud" | grep -qx "$package" || fail "tavio-cloud does not depend on $package"
done
# The service on a machine without a display pulls in no graphics stack.
for package in libqt6gui6 libqt6quick6; do
    depends "$cloud" | grep -qx "$package" && fail "tavio-cloud depends on $package"
done

# The settings file is a conffile; the unit is enabled and started on install; purge takes the records.
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb --control "$cloud" "$control/cloud"
grep -qx /etc/tavio-cloud/tavio-cloud.conf "$control/cloud/conffiles" || fail "the settings file is not a conffile"
grep -q 'deb-systemd-helper enable.*tavio-cloud.service' "$control/cloud/postinst" || fail "postinst does not enable the unit"
grep -q 'rm -rf /var/lib/private/tavio-cloud' "$control/cloud/postrm" || fail "purge keeps the records"
unit=$work/contents/tavio-cloud/lib/systemd/system/tavio-cloud.service
grep -qx 'ExecStart=/usr/bin/tavio-cloud --config /etc/tavio-cloud/tavio-cloud.conf' "$unit" || fail "the unit does not read its settings file"

# The packaged service on the packaged settings, with only the port and the records' file moved.
contents=$work/contents/tavio-cloud
log=$control/service.log
XDG_CONFIG_HOME=$control/no-user-config "$contents/usr/bin/tavio-cloud" --config "$contents/etc/tavio-cloud/tavio-cloud.conf" \
    --port 0 --sqlite-file "$control/records.sqlite" >"$log" 2>&1 &
service=$!
for _ in $(seq 200); do
    grep -q 'listening on' "$log" && break
    sleep 0.1
done
port=$(sed -n 's|^tavio-cloud: listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$log")
if [ -z "$port" ]; then
    fail "the service did not start on the packaged settings: $(cat "$log")"
else
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
    head -n 1 <&3 | grep -q '^HTTP/1.1 200' || fail "/v1/health did not answer 200"
    exec 3<&-
    test -s "$control/records.sqlite" || fail "no records file where the settings put it"
fi
kill -TERM "$service" 2>/dev/null || true
wait "$service" || fail "the service did not stop cleanly on SIGTERM: $(cat "$log")"

[ "$failed" -eq 0 ] && echo "packages checked: $(basename "$app"), $(basename "$cloud")"
exit "$failed"
