#!/usr/bin/env bash
# Two releases from two clones of this commit, in different folders and
# at different times, one with uncommitted changes, are the same bytes;
# the zip's ZivoRiz.exe is the one the tests ran; SHA256SUMS checks. A
# release is refused while the changelog's top section is not its
# version's: each clone names the version there, in the same commit.
# Usage: release_reproducible.sh SOURCE_DIR TESTED_ZIVORIZ_EXE
set -uo pipefail
source_dir=$1 tested=$2
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(ZivoRiz VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
for clone in "one" "two with spaces"; do
    git clone -q "$source_dir" "$work/$clone"
    if [ "$(sed -n 's/^## //p' "$work/$clone/CHANGELOG.md" | head -1)" = Unreleased ]; then
        if [ "$clone" = one ]; then
            (cd "$work/$clone" && tools/release "$work/refused" > /dev/null 2> "$work/refused.log")
            check "the release of a tree whose changelog's top section is Unreleased is refused with 1 (not $?)" test $? = 1
            check "and says so" grep -q 'top section is "Unreleased", not "'"$version"' - YYYY-MM-DD"' "$work/refused.log"
            check "and makes nothing" test ! -e "$work/refused"
        fi
        # The same commit in both clones: same parent, tree, names and times.
        sed -i "0,/^## Unreleased\$/s//## $version - 2026-12-19/" "$work/$clone/CHANGELOG.md"
        (cd "$work/$clone" && date=$(git log -1 --format=%cI) \
            && GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date git -c user.name=release \
                -c user.email=release@example.invalid commit -q -m "Release $version" CHANGELOG.md)
    fi
    # The release is the commit's: what the working tree adds is not in it.
    [ "$clone" = one ] && echo "UNCOMMITTED-CHANGE" >> "$work/$clone/README.md" \
        && echo "int uncommitted_change;" >> "$work/$clone/src/remote_control.cpp"
    (cd "$work/$clone" && tools/release "$work/dist $clone" > /dev/null 2> "$work/$clone.log") \
        || { cat "$work/$clone.log"; echo "Test failed: the release from \"$clone\""; exit 1; }
    sleep 1  # a second apart: no clock may reach the bytes
done
check "the release says it leaves uncommitted changes out" grep -q "uncommitted changes" "$work/one.log"
check "and that it is unsigned, given no certificate" grep -q "An unsigned release" "$work/one.log"
check "and that its manifests' addresses are a placeholder that cannot be submitted" \
    grep -q "placeholder https://example.invalid/zivoriz: set ZIVORIZ_HOME" "$work/one.log"
while IFS= read -r name; do
    check "$name is the same from both clones" cmp "$work/dist one/$name" "$work/dist two with spaces/$name"
done < <(cd "$work/dist one" && find . -type f | sed 's|^\./||' | sort)
check "sha256sum -c SHA256SUMS passes" bash -c "cd '$work/dist one' && sha256sum -c --quiet SHA256SUMS"
# Debian's own Python, which has PyYAML (python3-yaml).
check "the winget and Scoop manifests follow their rules and the files beside them" \
    /usr/bin/python3 "$source_dir/tests/release/check_manifests.py" "$work/dist one" "$source_dir/installer/zivoriz.nsi"
check "the check finds each fault the package managers turn manifests away for" \
    /usr/bin/python3 "$source_dir/tests/release/manifest_faults.py" "$work/dist one" "$source_dir/installer/zivoriz.nsi"
# A home on GitHub: Scoop's checkver in its github form, and no warning.
cp -r "$work/dist one" "$work/github"
ZIVORIZ_HOME=https://github.com/zivoriz/zivoriz python3 "$source_dir/tools/manifests.py" "$work/github" \
    "$(sed -n 's/^ZivoRiz //p' "$work/github/latest-version.txt")" 2> "$work/github.log"
check "manifests with a home on GitHub follow the rules too" \
    /usr/bin/python3 "$source_dir/tests/release/check_manifests.py" "$work/github" "$source_dir/installer/zivoriz.nsi"
check "and come without the placeholder's warning" test ! -s "$work/github.log"
check "their winget addresses are the home's" grep -q "https://github.com/zivoriz/zivoriz/releases/download/v" \
    "$work"/github/manifests/z/ZivoRiz/ZivoRiz/*/ZivoRiz.ZivoRiz.installer.yaml
zip=$(ls "$work/dist one"/*.zip)
python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); n = [x for x in z.namelist() if x.endswith("/ZivoRiz.exe")][0]; sys.stdout.buffer.write(z.read(n))' \
    "$zip" > "$work/ZivoRiz.exe"
check "the zip's ZivoRiz.exe is the one the tests ran" cmp "$work/ZivoRiz.exe" "$tested"
end_checks
