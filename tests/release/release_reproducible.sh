#!/usr/bin/env bash
# Two releases from two clones of this commit, in different folders and
# at different times, one with uncommitted changes, are the same bytes;
# the zip's ZivoRiz.exe is the one the tests ran; SHA256SUMS checks.
# Usage: release_reproducible.sh SOURCE_DIR TESTED_ZIVORIZ_EXE
set -uo pipefail
source_dir=$1 tested=$2
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for clone in "one" "two with spaces"; do
    git clone -q "$source_dir" "$work/$clone"
    # The release is the commit's: what the working tree adds is not in it.
    [ "$clone" = one ] && echo "UNCOMMITTED-CHANGE" >> "$work/$clone/README.md" \
        && echo "int uncommitted_change;" >> "$work/$clone/src/remote_control.cpp"
    (cd "$work/$clone" && tools/release "$work/dist $clone" > /dev/null 2> "$work/$clone.log") \
        || { cat "$work/$clone.log"; echo "Test failed: the release from \"$clone\""; exit 1; }
    sleep 1  # a second apart: no clock may reach the bytes
done
check "the release says it leaves uncommitted changes out" grep -q "uncommitted changes" "$work/one.log"
check "and that it is unsigned, given no certificate" grep -q "An unsigned release" "$work/one.log"
for file in "$work/dist one"/*; do
    name=$(basename "$file")
    check "$name is the same from both clones" cmp "$file" "$work/dist two with spaces/$name"
done
check "sha256sum -c SHA256SUMS passes" bash -c "cd '$work/dist one' && sha256sum -c --quiet SHA256SUMS"
# Debian's own Python, which has PyYAML (python3-yaml).
check "the winget and Scoop manifests follow their rules and the files beside them" \
    /usr/bin/python3 "$source_dir/tests/release/check_manifests.py" "$work/dist one" "$source_dir/installer/zivoriz.nsi"
zip=$(ls "$work/dist one"/*.zip)
python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); n = [x for x in z.namelist() if x.endswith("/ZivoRiz.exe")][0]; sys.stdout.buffer.write(z.read(n))' \
    "$zip" > "$work/ZivoRiz.exe"
check "the zip's ZivoRiz.exe is the one the tests ran" cmp "$work/ZivoRiz.exe" "$tested"
end_checks
