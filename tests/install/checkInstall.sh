#!/usr/bin/env bash
# Usage: checkInstall.sh CMAKE BUILD_DIR
# Installs the build into a temporary prefix, checks that every file a desktop needs is in place and
# consistent, and validates the desktop entry and the AppStream metainfo as distributions do.
set -uo pipefail
cmake=$1
build=$2
appId=io.github.quendral.Quendral
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/test.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

desktop=$prefix/share/applications/$appId.desktop
metainfo=$prefix/share/metainfo/$appId.metainfo.xml

[ -x "$prefix/bin/quendral" ] || fail "bin/quendral is missing or not executable"
[ -s "$prefix/share/quendral/help/index.html" ] || fail "share/quendral/help/index.html is missing"
[ -f "$desktop" ] || fail "${desktop#"$prefix"/} is missing"
[ -f "$metainfo" ] || fail "${metainfo#"$prefix"/} is missing"

desktopKey() {
    sed -n "s/^$1=//p" "$desktop" | head -n 1
}

icon=$(desktopKey Icon)
[ -n "$icon" ] || fail "the desktop entry names no icon"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" 2>/dev/null \
    || fail "share/icons/hicolor/scalable/apps/$icon.svg is missing or not SVG"

# The size a PNG declares in its header, as "WIDTHxHEIGHT".
pngSize() {
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 1
    local hex
    hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
    echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

for size in 16 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [ ! -f "$png" ]; then
        fail "${png#"$prefix"/} is missing"
    elif [ "$(pngSize "$png")" != "${size}x${size}" ]; then
        fail "${png#"$prefix"/} is $(pngSize "$png" || echo 'not a PNG'), not ${size}x${size}"
    fi
done

# What the desktop entry starts, and what the metainfo announces, must be what was installed.
exec=$(desktopKey Exec)
[ "$exec" = quendral ] || fail "the desktop entry runs '$exec', not quendral"
grep -q "<id>$appId</id>" "$metainfo" || fail "the metainfo id is not $appId"
grep -q "<launchable type=\"desktop-id\">$appId.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not launch $appId.desktop"
grep -q '<binary>quendral</binary>' "$metainfo" || fail "the metainfo does not provide the binary quendral"

# Hints are advice on categories; warnings and errors are not accepted.
if ! output=$(desktop-file-validate "$desktop" 2>&1) || grep -qE 'error:|warning:' <<<"$output"; then
    fail "desktop-file-validate: $output"
fi
# Strict: warnings fail as well as errors; pedantic notes and infos do not.
if ! output=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1); then
    fail "appstreamcli validate: $output"
fi
# The installed tree as a software centre reads it: the metainfo together with its desktop entry.
if ! output=$(appstreamcli validate-tree --no-net --strict "$work" 2>&1); then
    fail "appstreamcli validate-tree: $output"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "installed tree is complete and valid"
