#!/usr/bin/env bash
# The release as a Windows user meets it, in a fresh Wine prefix: the zip
# unpacked into a folder with a space and non-ASCII characters, its
# display started and driven from there, the example callers built against
# its headers alone; the installer run silently, progressctl found on the
# PATH by a new console, an older version upgraded in place, and all of it
# gone after a silent uninstall.
# Usage: release_as_a_user.sh SOURCE_DIR SETUP_HELPER UNINSTALL (the older version's installer is built from them)
set -uo pipefail
source_dir=$1 helper=$2 launcher=$3
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# A trial release: the tree's changes may not have their version yet.
(cd "$source_dir" && tools/release --unreleased "$work/dist" > /dev/null 2> "$work/release.log") \
    || { cat "$work/release.log"; echo "Test failed: the release"; exit 1; }
WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > /dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
# Output through a file: Wine's helper processes, started by whichever
# program needs them first, inherit its descriptors and would hold a pipe.
ctl() {
    wine "$@" > "$work/out" 2>&1 < /dev/null
    local status=$?
    tr -d '\r' < "$work/out"
    return $status
}
status_text() { ctl "$1" status | sed -n 's/^window-1-text: //p'; }

# The zip
folder="$work/Zivo Riz Ωμέγα 日本"
mkdir -p "$folder"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$work"/dist/*.zip "$folder"
unpacked=$(ls -d "$folder"/zivoriz-*)
check "the zip unpacks its programs, headers and examples" test -f "$unpacked/ZivoRiz.exe" -a -f "$unpacked/progressctl.exe" \
    -a -f "$unpacked/include/zivoriz_client.h" -a -f "$unpacked/examples/caller.c" -a -f "$unpacked/README.txt"
check "its text files have Windows line ends" grep -q $'\r$' "$unpacked/README.txt"
# README.txt is read in Notepad and by type, by a Windows user.
version=$(basename "$unpacked" | sed 's/^zivoriz-\(.*\)-win32$/\1/')
check "README.txt is plain text for Windows, and names only files the zip holds" \
    python3 "$source_dir/tests/release/check_readme_txt.py" "$unpacked" "$version"
pid=$(ctl "$unpacked/progressctl.exe" start)
check "progressctl starts the display beside it, from that folder ($pid)" test -n "$pid"
ctl "$unpacked/progressctl.exe" --sync open > /dev/null
ctl "$unpacked/progressctl.exe" --sync set 42 > /dev/null
check "and drives it" test "$(status_text "$unpacked/progressctl.exe")" = " 42%"
for example in caller client; do
    i686-w64-mingw32-gcc -Wall -Werror -I "$unpacked/include" "$unpacked/examples/$example.c" -o "$work/$example.exe" -luser32
    check "examples/$example.c builds against the unpacked headers alone" test -f "$work/$example.exe"
done
ctl "$unpacked/progressctl.exe" --sync close > /dev/null
check "the example client drives the display and ends with 0" ctl "$work/client.exe"
ctl "$unpacked/progressctl.exe" --sync exit > /dev/null
# The pages' cmd lines that drive the display, typed one at a time at a
# prompt in the unpacked folder (cmd reads a typed line's %p, not a
# batch file's %%p).
typed_at_prompt() { (cd "$unpacked" && wine cmd /c "$1" > "$work/out" 2>&1 < /dev/null); }
while IFS= read -r line; do
    case $line in
        "# "*) where=${line#\# } ;;
        "") check "$where leaves no display running" bash -c "! (cd '$unpacked' && wine progressctl.exe status) > /dev/null 2>&1" ;;
        *)
            typed_at_prompt "$line"
            check "$where: $line ends with 0 (not $?)" test $? = 0
            if [[ $line == for* ]]; then
                last=$(sed 's/.*(\(.*\)).*/\1/' <<< "$line" | awk '{print $NF}')
                check "and the window shows its last value, $last" test "$(status_text "$unpacked/progressctl.exe")" = \
                    "$(printf '%3d%%' "$last")"
            fi
            ;;
    esac
done < <(cd "$source_dir" && python3 tests/release/command_sequences.py --progressctl README.md
         cd "$unpacked" && python3 "$source_dir/tests/release/command_sequences.py" --progressctl README.txt "$version")
# winget's portable install puts a link to progressctl on the PATH
mkdir -p "$work/links"
ln -s "$unpacked/progressctl.exe" "$work/links/progressctl.exe"
pid=$(ctl "$work/links/progressctl.exe" start)
check "progressctl run through a link starts the display beside the file it links to ($pid)" test -n "$pid"
ctl "$work/links/progressctl.exe" --sync exit > /dev/null

# The installer, an older version first, then this one over it
stage="$unpacked"
makensis -V1 -DVERSION=0.9.0 -DSTAGE="$stage" -DHELPER="$helper" -DLAUNCHER="$launcher" -DOUTFILE="$work/old-setup.exe" \
    "$source_dir/installer/zivoriz.nsi" > /dev/null
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZivoRiz'
installed='C:\Program Files\ZivoRiz'
installed_unix=$(winepath -u "$installed" 2>/dev/null)
ctl "$work/old-setup.exe" /S
check "the older version installs silently" test -f "$installed_unix/progressctl.exe"
# README.txt's own command lines, as a user copies them into cmd.
readme_line() { tr -d '\r' < "$unpacked/README.txt" | grep -E "$1" | head -1 | sed 's/^ *//'; }
setup_line=$(readme_line '^ +start /wait .*-setup\.exe /S$')
folder_line=$(readme_line '^ +start /wait .*-setup\.exe /S /D=')
uninstall_line=$(readme_line '^ +start /wait .*uninstall\.exe" /S$')
check "README.txt gives the setup's and the uninstall's command lines ($setup_line; $uninstall_line)" \
    test -n "$setup_line" -a -n "$folder_line" -a -n "$uninstall_line"
(cd "$work/dist" && typed_in_cmd "$setup_line") > /dev/null 2>&1
check "README.txt's setup line, typed in the download folder, ends with setup's 0" test $? = 0
version=$(ctl reg query "$key" /v DisplayVersion | awk '/DisplayVersion/ {print $NF}')
check "the new one upgrades it in place: one entry, version $version" test "$version" = "1.0.0"
check "its files are in Program Files" test -f "$installed_unix/ZivoRiz.exe" -a -f "$installed_unix/uninstall.exe"
path=$(ctl reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path)
check "the PATH holds its folder once" test "$(grep -o -i 'Program Files\\ZivoRiz' <<< "$path" | wc -l)" = 1
check "a new console finds progressctl on the PATH" test "$(ctl cmd /c progressctl --version)" = "progressctl 1.0.0"
examples=$(winepath -w "$unpacked/examples")
check "examples\\progress.bat runs in a new console and ends with 0" ctl cmd /c "$examples\\progress.bat"
no_display_within() {  # the exit it posted is handled soon after it returns
    for _ in $(seq 100); do ! ctl "$installed\\progressctl.exe" status > /dev/null && return 0; sleep 0.1; done
    return 1
}
check "and leaves no display running" no_display_within
skip_check "examples\\progress.ps1 (no PowerShell under Wine)"
pid=$(ctl "$installed\\progressctl.exe" start)
check "the installed progressctl starts the installed display ($pid)" test -n "$pid"
ctl "$installed\\progressctl.exe" --sync exit > /dev/null

# A code other than 0 reaches the prompt too: a second folder is refused.
(cd "$work/dist" && typed_in_cmd "$folder_line") > /dev/null 2>&1
check "README.txt's line with /D=, while installed elsewhere, ends with setup's 6" test $? = 6
skip_check "that cmd returns at once from a Windows program typed without start /wait: here cmd runs each line from a\
 script, where it waits anyway; check_readme_txt.py holds every setup and uninstall line to start /wait"

# Uninstalled silently, by README.txt's line, which returns when done
typed_in_cmd "$uninstall_line" > /dev/null 2>&1
check "README.txt's silent uninstall line ends with 0" test $? = 0
check "and has removed the folder when it returns" test ! -e "$installed_unix"
check "and the entry in Apps & features" test -z "$(ctl reg query "$key" | grep -i DisplayVersion)"
path=$(ctl reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path)
check "and its folder from the PATH" bash -c "! grep -qi 'Program Files.ZivoRiz' <<< '$path'"

# Every sequence the pages print, whole and in order, as a reader copies
# it into cmd; blocks apart are alternatives, each run from a machine
# without ZivoRiz, and what a sequence installs is then uninstalled by the
# page's own sequence for that folder.
sequences=$work/sequences
mkdir -p "$sequences"
{
    (cd "$unpacked" && python3 "$source_dir/tests/release/command_sequences.py" README.txt "$version")
    cd "$source_dir" && for page in *.md docs/*.md; do python3 tests/release/command_sequences.py "$page"; done
} | awk -v dir="$sequences" '
    /^# / { n++; file = sprintf("%s/%03d", dir, n); print substr($0, 3) > (file ".where"); next }
    /./ { printf "@%s\r\n", $0 > (file ".cmd") }'
sequence_output() {  # sequence_output NUMBER: runs it in the download folder, prints its output
    cp "$sequences/$1.cmd" "$WINEPREFIX/drive_c/sequence.cmd"
    (cd "$work/dist" && wine cmd /c 'C:\sequence.cmd' < /dev/null 2>&1) | tr -d '\r'
}
installed_folder() { ctl reg query "$key" /v InstallLocation 2>/dev/null | sed -n 's/^ *InstallLocation *REG_SZ *//p'; }
uninstalls_from() {  # the first sequence that uninstalls from FOLDER and installs nothing
    local file
    for file in "$sequences"/*.cmd; do
        if grep -q -i -F "\"$1\\uninstall.exe\" /S" "$file" && ! grep -q -i -- '-setup\.exe' "$file"; then
            basename "$file" .cmd
            return
        fi
    done
}
declare -A used=()
for file in "$sequences"/*.cmd; do
    n=$(basename "$file" .cmd)
    where=$(cat "$sequences/$n.where")
    grep -q -i -- '-setup\.exe' "$file" || continue
    output=$(sequence_output "$n")
    check "$where, run whole, reports 0 for each step ($(tr '\n' ' ' <<< "$output"))" \
        test -z "$(grep -v -x 0 <<< "$output")"
    folder=$(installed_folder)
    [ -n "$folder" ] || continue
    uninstall=$(uninstalls_from "$folder")
    check "an uninstall sequence of the pages names the folder $where installed into ($folder)" test -n "$uninstall"
    [ -n "$uninstall" ] || break
    used[$uninstall]=1
    if grep -q -i 'QuietUninstallString' "$sequences"/*.cmd; then
        lookup=$(grep -l -i 'QuietUninstallString' "$sequences"/*.cmd | head -1 | xargs basename | sed 's/\.cmd$//')
        check "$(cat "$sequences/$lookup.where") prints that command" \
            grep -q -i -F "\"$folder\\uninstall.exe\" /S" <<< "$(sequence_output "$lookup")"
    fi
    output=$(sequence_output "$uninstall")
    check "$(cat "$sequences/$uninstall.where"), run whole, reports 0 ($(tr '\n' ' ' <<< "$output"))" \
        test -z "$(grep -v -x 0 <<< "$output")"
    check "and leaves ZivoRiz uninstalled" test -z "$(installed_folder)"
done
for file in "$sequences"/*.cmd; do
    n=$(basename "$file" .cmd)
    if grep -q -i 'uninstall\.exe' "$file" && ! grep -q -i -- '-setup\.exe' "$file" && [ -z "${used[$n]:-}" ]; then
        skip_check "$(cat "$sequences/$n.where"): no sequence installs there in a 32-bit prefix (64-bit Windows' folder)"
    fi
done
end_checks
