#!/usr/bin/env bash
# install_test.sh BUILD_DIR [CMAKE]: installs the build into a scratch prefix and checks that a desktop
# finds what it needs there: the programs, the decoder program, di_export's Qt part, their
# desktop entry, icon, file types and manual.
set -euo pipefail
build=$1
cmake=${2:-cmake}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in di_view di_browser di_export; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done
# The installed copy runs on its own (no build-tree paths). Its help is read whole first: grep -q
# stops at the first line, and a help longer than one write would die of the closed pipe.
help=$("$prefix/bin/di_export" --help) || fail "installed di_export --help"
grep -q '^usage: di_export' <<<"$help" || fail "installed di_export --help"
# Its Qt part (overlay text, BMP pictures) is found under the prefix.
[ -f "$prefix/lib/di-browser/di_export_qt.so" ] || fail "lib/di-browser/di_export_qt.so is missing"
# So is the decoder program that the outside libraries decode in.
[ -x "$prefix/lib/di-browser/di_decoder" ] || fail "lib/di-browser/di_decoder is missing"
fixture=$(dirname "$0")/../data/compressed/j2k_lossy8.dcm
"$prefix/bin/di_export" --info "$fixture" | grep -qx 'codec=JPEG-2000/OpenJPEG' ||
    fail "the installed di_export does not decode JPEG 2000 through the installed decoder"

desktop=$prefix/share/applications/di_view.desktop
[ -f "$desktop" ] || fail "share/applications/di_view.desktop is missing"
entry() { sed -n "s/^$1=//p" "$desktop"; }
program=$(entry Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not installed"
[[ ";$(entry MimeType)" == *";application/dicom;"* ]] || fail "MimeType lacks application/dicom"

# hicolor wants the icon under its own pixel size, which the PNG's IHDR chunk holds.
icons=("$prefix"/share/icons/hicolor/*/apps/"$(entry Icon)".png)
if [ -f "${icons[0]}" ]; then
    width=$(od -An -tu1 -j16 -N4 "${icons[0]}" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    [[ ${icons[0]} == */${width}x${width}/apps/* ]] || fail "icon of $width pixels filed as ${icons[0]#"$prefix"/}"
else
    fail "no hicolor icon named $(entry Icon)"
fi

manual=$prefix/share/man/man1/di_export.1
[ -f "$manual" ] || fail "share/man/man1/di_export.1 is missing"
if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$manual" 2>&1)
    [ -z "$warnings" ] || fail "di_export.1: $warnings"
else
    echo "skipped: the manual's troff check (no groff)"
fi

# Every type the entry claims is either one the XML defines or one shared-mime-info knows.
mime=$prefix/share/mime
if command -v update-mime-database >/dev/null; then
    errors=$(XDG_DATA_DIRS=$prefix/share update-mime-database "$mime" 2>&1)
    [ -z "$errors" ] || fail "update-mime-database: $errors"
    IFS=';' read -ra types <<<"$(entry MimeType)"
    for type in "${types[@]}"; do
        [ -f "$mime/$type.xml" ] || [ -f "/usr/share/mime/$type.xml" ] ||
            fail "MimeType $type is defined nowhere"
    done
else
    echo "skipped: the file-type checks (no update-mime-database)"
fi

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
    echo "skipped: desktop-file-validate (not installed)"
fi

[ "$failures" -eq 0 ]
