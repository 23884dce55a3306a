#!/usr/bin/env bash
# The layer check against the tree itself (it must pass) and against copies of src/ with one break of each rule
# planted (each must fail, naming the offending include).
#   checkLayersTest.sh SOURCE_DIR      (exits 77, skipped, without python3)
set -uo pipefail
root=$1
python=$(command -v python3) || exit 77
check=$root/scripts/checkLayers.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"$python" "$check" "$root" >/dev/null || { echo "FAIL: the tree itself breaks its layers"; failures=1; }

# planted NAME FILE LINE EXPECTED: FILE (under src/) gets LINE after its first line; the check must fail and
# print EXPECTED.
planted() {
    local name=$1 file=$2 line=$3 expected=$4
    rm -rf "$work/tree" && mkdir -p "$work/tree" && cp -r "$root/src" "$work/tree/src"
    sed -i "1a $line" "$work/tree/src/$file"
    local output
    if output=$("$python" "$check" "$work/tree" 2>/dev/null); then
        echo "FAIL: $name: passed"
        failures=1
    elif ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAIL: $name: expected \"$expected\" in:"
        echo "$output"
        failures=1
    else
        echo "PASS: $name"
    fi
}

planted "subrip includes a service" subrip/subripWriter.cpp '#include "io/outputFile.h"' \
    'src/subrip/subripWriter.cpp:2: "io/outputFile.h": subrip/ includes only subrip/, and this is services'
planted "subrip includes translation" subrip/utf8.cpp '#include "translation/lineJoin.h"' \
    'src/subrip/utf8.cpp:2: "translation/lineJoin.h": subrip/ includes only subrip/'
planted "translation includes subrip" translation/lineJoin.cpp '#include "subrip/subtitleDocument.h"' \
    'src/translation/lineJoin.cpp:2: "subrip/subtitleDocument.h": translation/ includes only translation/'
planted "a service includes the window" serviceFile.cpp '#include "mainwindow.h"' \
    'src/serviceFile.cpp:2: "mainwindow.h": the services layer includes the window layer above it'
planted "core includes a Qt Widgets class" readStatus.cpp '#include <QLabel>' \
    'src/readStatus.cpp:2: <QLabel>: Qt Widgets in quendral_core'
planted "core includes the Qt Widgets module" io/subripFile.cpp '#include <QtWidgets>' \
    'src/io/subripFile.cpp:2: <QtWidgets>: Qt Widgets in quendral_core'
planted "core includes a Qt Widgets header by its file name" translation/reviewFlags.cpp '#include <qwidget.h>' \
    'src/translation/reviewFlags.cpp:2: <qwidget.h>: Qt Widgets in quendral_core'
planted "a service includes the document layer" serviceFile.cpp '#include "document/translationDocument.h"' \
    'src/serviceFile.cpp:2: "document/translationDocument.h": the services layer includes the document layer above it'
planted "the document layer includes the window" document/translationRun.cpp '#include "ui/documentTable.h"' \
    'src/document/translationRun.cpp:2: "ui/documentTable.h": the document layer includes the window layer above it'
planted "the document layer includes a Qt Widgets class" document/translationDocument.cpp '#include <QTableWidget>' \
    'src/document/translationDocument.cpp:2: <QTableWidget>: Qt Widgets in quendral_core'
planted "ui/ includes the window" ui/documentTable.cpp '#include "mainwindow.h"' \
    'src/ui/documentTable.cpp:2: "mainwindow.h": ui/ never includes the window itself'
planted "an include circle" translation/reviewFlag.cpp '#include "translation/reviewFlags.h"' \
    'closes an include circle'
planted "include not written from src/" subrip/subripWriter.cpp '#include "subripLine.h"' \
    'src/subrip/subripWriter.cpp:2: "subripLine.h": write it from src/: "subrip/subripLine.h"'
planted "include of nothing" serviceFile.cpp '#include "nowhere.h"' \
    'src/serviceFile.cpp:2: "nowhere.h": not found under src/'

exit $failures
