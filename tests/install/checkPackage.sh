#!/usr/bin/env bash
# Usage: checkPackage.sh CMAKE CPACK BUILD_DIR
# Builds the Debian package of a build and checks what a package manager reads from it: its control fields
# (Depends names the Qt 5 libraries the program links), that it installs exactly the files of `cmake --install`,
# and lintian's verdict (errors fail; the remaining tags are printed).
set -uo pipefail
cmake=$1
cpack=$2
build=$3
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for tool in dpkg-deb dpkg-shlibdeps file lintian; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/test.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: cpack made no single .deb"
    cat "$work/cpack.log"
    exit 1
fi
deb=${debs[0]}

dpkg-deb --info "$deb" >"$work/info" 2>&1 || fail "dpkg-deb --info: $(cat "$work/info")"
field() {
    dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = quendral ] || fail "the package is called '$(field Package)', not quendral"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "the package is for '$(field Architecture)', not $(dpkg --print-architecture)"
depends=$(field Depends)
for library in libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5; do
    grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done

# The package holds what `cmake --install` puts under its prefix, no more and no less.
DESTDIR=$work/installed "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; exit 1; }
(cd "$work/installed" && find . ! -type d | sed 's/^\.//' | LC_ALL=C sort) >"$work/installed.list"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's/^\.//' | LC_ALL=C sort >"$work/packaged.list"
[ -s "$work/packaged.list" ] || fail "the package installs no file"
if ! difference=$(diff -u "$work/installed.list" "$work/packaged.list"); then
    fail "the package's files (+) differ from those of cmake --install (-):"$'\n'"$difference"
fi

# Its own notes (such as running as root) go to stderr; the tags it finds go to stdout.
if ! output=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>"$work/lintian.log"); then
    fail "lintian: $output $(cat "$work/lintian.log")"
elif [ -n "$output" ]; then
    echo "lintian (not errors):"
    echo "$output"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "$(basename "$deb") is complete and valid"
