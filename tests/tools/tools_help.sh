#!/usr/bin/env bash
# Every tool under tools/ answers --help on standard output with 0, and a
# command line it does not take with 2, before any work: with every
# program a tool could start replaced by one that notes its name, none of
# them runs.
# Usage: tools_help.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/stubs"
for program in cmake make ctest wine wineserver wineboot winepath makensis apt-get dpkg Xvfb osslsigncode git \
               openssl i686-w64-mingw32-gcc i686-w64-mingw32-g++ zenity nproc; do
    printf '#!/bin/sh\necho %s >> "%s/started"\nexit 1\n' "$program" "$work" > "$work/stubs/$program"
    chmod +x "$work/stubs/$program"
done
python=$(command -v python3)
nothing_started() { [ ! -e "$work/started" ]; }
run_tool() {  # run_tool TOOL ARGUMENTS...: its output in $work/out, its error output in $work/err
    local tool=$1
    shift
    rm -f "$work/started"
    case $tool in
        *.py) PATH="$work/stubs:$PATH" "$python" "$source_dir/tools/$tool" "$@" ;;
        *) PATH="$work/stubs:$PATH" "$source_dir/tools/$tool" "$@" ;;
    esac > "$work/out" 2> "$work/err" < /dev/null
}
# Tools that hand their arguments on (to progressctl, a test program,
# Wine) have no wrong command line of their own to refuse. A tool's wrong
# command lines are separated by "|".
declare -A wrong=(
    [bench]="--no-such-option" [build]="--no-such-option" [icons]="extra" [mutants]="no-such-fault"
    [release]="--no-such-option" [run]="--no-such-option" [screenshots]="--no-such-option"
    [test]="--only no-such-build|--only gcc --no-such-option|-R" [manifests.py]="--no-such-option" [zip_release.py]="--no-such-option"
)
for path in "$source_dir"/tools/*; do
    tool=$(basename "$path")
    [ -d "$path" ] || [ "$tool" = lib.sh ] && continue  # lib.sh is sourced by the others
    run_tool "$tool" --help
    status=$?
    check "tools/$tool --help ends with 0 (not $status)" test "$status" = 0
    check "and prints its help on standard output" grep -q . "$work/out"
    check "having started nothing" nothing_started
    IFS='|' read -r -a command_lines <<< "${wrong[$tool]:-}"
    for command_line in "${command_lines[@]}"; do
        # shellcheck disable=SC2086 # the table's words are separate arguments
        run_tool "$tool" $command_line
        status=$?
        check "tools/$tool $command_line ends with 2 (not $status)" test "$status" = 2
        check "and says so" grep -q . "$work/err"
        check "having started nothing" nothing_started
    done
done
# tools/ctl drives the display of a running tools/run, and only that.
read -r _ run_pid < "$source_dir/build/run-display" 2>/dev/null
if [ -n "${run_pid:-}" ] && kill -0 "$run_pid" 2>/dev/null; then
    skip_check "tools/ctl without tools/run: a tools/run of this tree is running"
else
    run_tool ctl open
    status=$?
    check "tools/ctl without tools/run ends with 1 (not $status)" test "$status" = 1
    check "and says that tools/run is not running" grep -q "tools/run is not running" "$work/err"
    check "having started nothing" nothing_started
fi
end_checks
