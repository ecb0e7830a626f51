#!/usr/bin/env bash
# The installer as an administrator meets it, in fresh prefixes, 32-bit and
# 64-bit: a system PATH of any length and shape comes back byte for byte,
# type included, after install and uninstall; displays and pipes running
# from the folder are ended before their files are replaced; what cannot
# be replaced, a folder that cannot be used and a second folder fail with
# their exit codes and change nothing; the silent uninstall returns when
# it is done. The folder is used in the one spelling Windows gives it, a
# folder that cannot stand in the PATH is refused, two setups at once take
# turns, and folders that setup made go again with the uninstall.
# Usage: installer_safety.sh SOURCE_DIR ZIVORIZ PROGRESSCTL SETUP_HELPER UNINSTALL REGISTRY_VALUE HOLD_LOCK
set -uo pipefail
source_dir=$1 zivoriz=$2 progressctl=$3 helper=$4 launcher=$5 registry_value=$6 hold_lock=$7
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
export WINEDEBUG=-all
trap 'for p in "$work"/prefix-*; do WINEPREFIX=$p wineserver -k 2>/dev/null; done; rm -rf "$work"' EXIT

env_key='SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\ZivoRiz'

# Two versions whose programs differ in a byte of trailing data (a program
# runs the same with it), so that the files show which one is installed.
stage_version() {  # stage_version VERSION MARK
    local stage=$work/stage-$1
    mkdir -p "$stage"
    cp "$zivoriz" "$progressctl" "$stage/"
    printf '%s' "$2" >> "$stage/ZivoRiz.exe"
    printf '%s' "$2" >> "$stage/progressctl.exe"
    echo "ZivoRiz $1" > "$stage/README.txt"
    cp "$source_dir/LICENSE" "$stage/LICENSE.txt"
    mkdir -p "$stage/include" "$stage/examples"
    cp "$source_dir/client/zivoriz_client.h" "$source_dir/client/remote_protocol.h" "$stage/include/"
    cp "$source_dir"/examples/* "$stage/examples/"
    makensis -V1 -DVERSION="$1" -DSTAGE="$stage" -DHELPER="$helper" -DLAUNCHER="$launcher" \
        -DOUTFILE="$work/setup-$1.exe" "$source_dir/installer/zivoriz.nsi" > /dev/null
}
stage_version 0.9.0 old || { echo "Test failed: makensis"; exit 1; }
stage_version 1.0.0 new

# As an administrator types it: /D= unquoted, last.
install() {  # install VERSION [FOLDER]
    typed_in_cmd "$(winepath -w "$work/setup-$1.exe") /S${2:+ /D=$2}" > /dev/null 2>&1
}
quiet_uninstall() {  # the command Apps & features and deployment tools run
    local line
    line=$(value_text "$uninstall_key" QuietUninstallString) || return 99
    typed_in_cmd "$line" > /dev/null 2>&1
}
ctl() { wine "$folder\\progressctl.exe" "$@" < /dev/null 2> /dev/null | tr -d '\r'; }

# Registry values as raw bytes: "TYPE" on standard output, the data in FILE.
value_get() {  # value_get KEY NAME FILE
    wine "$registry_value" get "$1" "$2" "$(winepath -w "$3")" < /dev/null | tr -d '\r'
}
value_set() {  # value_set KEY NAME TYPE FILE
    wine "$registry_value" set "$1" "$2" "$3" "$(winepath -w "$4")" < /dev/null
}
value_text() {  # value_text KEY NAME: a string value as text
    value_get "$1" "$2" "$work/text" > /dev/null || return 1
    iconv -f UTF-16LE -t UTF-8 "$work/text" | tr -d '\0'
}
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; printf '\0\0'; }

# A PATH like a developer's, of exactly LENGTH characters.
path_of_length() {
    python3 -c 'import sys
n = int(sys.argv[1]); v = ""; i = 0
while len(v) < n:
    v += (";" if v else "") + "C:\\Tools\\tool%d\\bin" % i; i += 1
v = v[:n]
print(v[:-1] + "x" if v[-1] in ";\\" else v, end="")' "$1"
}

# One PATH case: the value (or its absence) before, install, then uninstall.
# EXPECT_ADDED: whether the install should add its folder.
path_case() {  # path_case NAME TYPE VALUE EXPECT_ADDED   (TYPE "none": no Path value)
    local name=$1 type=$2 value=$3 added=$4 after_type
    if [ "$type" = none ]; then
        wine "$registry_value" delete "$env_key" Path < /dev/null
    else
        utf16 "$value" > "$work/before"
        value_set "$env_key" Path "$type" "$work/before"
    fi
    install 1.0.0
    check "$arch, $name: setup succeeds" test $? = 0
    after_type=$(value_get "$env_key" Path "$work/installed")
    local expected
    if [ "$added" = yes ]; then
        if [ "$type" = none ] || [ -z "$value" ]; then expected=$folder
        elif [ "${value: -1}" = ";" ]; then expected="$value$folder;"
        else expected="$value;$folder"; fi
    else
        expected=$value
    fi
    utf16 "$expected" > "$work/expected"
    check "$arch, $name: the PATH is what it was $([ "$added" = yes ] && echo "and the folder, once" || echo "(the folder was there)")" \
        cmp -s "$work/expected" "$work/installed"
    check "$arch, $name: its type stays ${type/none/expand_sz}" test "$after_type" = "${type/none/expand_sz}"
    quiet_uninstall
    check "$arch, $name: the silent uninstall succeeds" test $? = 0
    check "$arch, $name: and has removed the folder when it returns" test ! -e "$folder_unix"
    after_type=$(value_get "$env_key" Path "$work/after")
    if [ "$type" = none ]; then
        check "$arch, $name: the Path value it made is gone again" test -z "$after_type"
    else
        check "$arch, $name: the PATH comes back byte for byte" cmp -s "$work/before" "$work/after"
        check "$arch, $name: as $type" test "$after_type" = "$type"
    fi
}

# Whether the installed files are VERSION's, by the mark in their bytes.
installed_is() { cmp -s "$work/stage-$1/ZivoRiz.exe" "$folder_unix/ZivoRiz.exe" \
                 && cmp -s "$work/stage-$1/progressctl.exe" "$folder_unix/progressctl.exe"; }
display_pid() { ctl status | sed -n 's/^pid: //p'; }
process_gone() { ! ctl --pid "$1" status > /dev/null 2>&1; }

failure_cases() {
    # The PATH cannot be read as a string: nothing is written, nothing installed.
    printf 'binary' > "$work/binary"
    value_set "$env_key" Path binary "$work/binary"
    install 1.0.0
    check "$arch: a PATH that is not a string fails setup with 3" test $? = 3
    value_get "$env_key" Path "$work/after" > /dev/null
    check "$arch: and is left as it was" cmp -s "$work/binary" "$work/after"
    check "$arch: and nothing is installed or registered" \
        bash -c "test ! -e '$folder_unix' && ! wine '$registry_value' get '$uninstall_key' InstallLocation nul < /dev/null"
    utf16 'C:\Windows\system32;C:\Windows' > "$work/before"
    value_set "$env_key" Path expand_sz "$work/before"

    # An upgrade while a display and a pipe run from the folder: both end first.
    install 0.9.0
    ctl start > /dev/null
    local pid
    pid=$(display_pid)
    (sleep 60 | wine "$folder\\progressctl.exe" pipe > /dev/null 2>&1) &
    local pipe=$!
    for _ in $(seq 100); do [ "$(ctl status | sed -n 's/^pipe-clients: //p')" != none ] && break; sleep 0.1; done
    install 1.0.0
    check "$arch: an upgrade while a display ($pid) and a pipe run succeeds" test $? = 0
    check "$arch: the display was ended" process_gone "$pid"
    check "$arch: the new version's files are in place" installed_is 1.0.0
    check "$arch: and so is its version" test "$(value_text "$uninstall_key" DisplayVersion)" = 1.0.0
    kill "$pipe" 2> /dev/null

    # A newer version installed: an older one is refused unless asked for.
    install 0.9.0
    check "$arch: an older version over a newer one fails with 7" test $? = 7
    check "$arch: leaving the newer one" installed_is 1.0.0
    typed_in_cmd "$(winepath -w "$work/setup-0.9.0.exe") /S /ALLOWDOWNGRADE" > /dev/null 2>&1
    check "$arch: /ALLOWDOWNGRADE installs it" test $? = 0
    check "$arch: whose files are in place" installed_is 0.9.0
    check "$arch: with the headers and examples, and its size in the entry" bash -c "test -f '$folder_unix/include/zivoriz_client.h' \
        -a -f '$folder_unix/examples/progress.bat' && test \"\$(wine '$registry_value' get '$uninstall_key' EstimatedSize nul < /dev/null | tr -d '\r')\" = dword"

    # A progressctl that does not end keeps its file: the upgrade fails whole.
    wine "$folder\\progressctl.exe" wait --timeout 60000 > /dev/null 2>&1 < /dev/null &
    local waiter=$!
    sleep 1
    install 1.0.0
    check "$arch: an upgrade while progressctl runs from the folder fails with 4" test $? = 4
    check "$arch: the old version's files stay" installed_is 0.9.0
    check "$arch: and its entry says so" test "$(value_text "$uninstall_key" DisplayVersion)" = 0.9.0
    quiet_uninstall
    check "$arch: so does an uninstall meanwhile, with 4" test $? = 4
    check "$arch: leaving files, entry and PATH" bash -c "test -f '$folder_unix/ZivoRiz.exe' -a -f '$folder_unix/uninstall.exe' \
        && wine '$registry_value' get '$uninstall_key' InstallLocation nul > /dev/null < /dev/null"
    kill "$waiter" 2> /dev/null; wait "$waiter"

    # An uninstall while a display and a pipe run: both end, and everything goes.
    ctl start > /dev/null
    pid=$(display_pid)
    (sleep 60 | wine "$folder\\progressctl.exe" pipe > /dev/null 2>&1) &
    pipe=$!
    for _ in $(seq 100); do [ "$(ctl status | sed -n 's/^pipe-clients: //p')" != none ] && break; sleep 0.1; done
    quiet_uninstall
    check "$arch: an uninstall while a display ($pid) and a pipe run succeeds" test $? = 0
    kill "$pipe" 2> /dev/null
    check "$arch: the display was ended" process_gone "$pid"
    check "$arch: the folder is gone" test ! -e "$folder_unix"
    value_get "$env_key" Path "$work/after" > /dev/null
    check "$arch: the PATH is as before" cmp -s "$work/before" "$work/after"

    # A second folder while the first is installed: refused, the first kept.
    install 1.0.0
    install 1.0.0 'C:\Other Place\ZivoRiz'
    check "$arch: an install into a second folder fails with 6" test $? = 6
    check "$arch: and leaves the first whole" bash -c "test -f '$folder_unix/uninstall.exe' -a ! -e '$WINEPREFIX/drive_c/Other Place/ZivoRiz'"
    check "$arch: registered where it was" test "$(value_text "$uninstall_key" InstallLocation)" = "$folder"
    quiet_uninstall

    # A folder that cannot be made: a file stands in its way.
    touch "$WINEPREFIX/drive_c/blocked"
    install 1.0.0 'C:\blocked\ZivoRiz'
    check "$arch: an install into a folder that cannot be made fails with 5" test $? = 5
    check "$arch: registering nothing" bash -c "! wine '$registry_value' get '$uninstall_key' InstallLocation nul < /dev/null"
    value_get "$env_key" Path "$work/after" > /dev/null
    check "$arch: and leaving the PATH alone" cmp -s "$work/before" "$work/after"
    check "$arch: nothing went to the default folder instead" test ! -e "$folder_unix"

    # A folder given with a trailing backslash is the same folder.
    install 1.0.0 'C:\Trailing\ZivoRiz\'
    check "$arch: /D= with a trailing backslash installs there" test -f "$WINEPREFIX/drive_c/Trailing/ZivoRiz/uninstall.exe"
    quiet_uninstall
    check "$arch: and uninstalls from there" test ! -e "$WINEPREFIX/drive_c/Trailing/ZivoRiz"
}


path_now_is() {  # path_now_is FILE: the PATH is byte for byte what FILE holds
    value_get "$env_key" Path "$work/now" > /dev/null && cmp -s "$1" "$work/now"
}
nothing_registered() { ! wine "$registry_value" get "$uninstall_key" InstallLocation nul < /dev/null; }
drive_c() { local p=${1#C:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
pending_deletion() {  # pending_deletion PATH: Windows deletes it at the next start
    wine "$registry_value" get 'SYSTEM\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations \
        "$(winepath -w "$work/pending")" > /dev/null < /dev/null \
        && iconv -f UTF-16LE -t UTF-8 "$work/pending" | tr '\0' '\n' | grep -qiF "$1"
}
report_says() { iconv -f UTF-16LE -t UTF-8 "$work/report" | grep -qF "$1"; }
report_has_no_tab() { ! iconv -f UTF-16LE -t UTF-8 "$work/report" | grep -q $'\t'; }
path_entry_recorded_as() {
    [ "$(value_get "$uninstall_key" PathEntry "$work/entry")" = dword ] && [ "$(od -An -tu4 "$work/entry" | tr -d ' ')" = "$1" ]
}

# Spellings of one folder, a folder that cannot stand in the PATH, a PATH
# at its limit, and the folders setup made.
folder_cases() {
    utf16 'C:\Windows\system32;C:\Windows' > "$work/before"
    value_set "$env_key" Path expand_sz "$work/before"

    # Windows drops the trailing dot and resolves "..": so does setup, everywhere.
    install 1.0.0 'C:\ZivoRiz.'
    check "$arch: /D=C:\\ZivoRiz. installs into C:\\ZivoRiz" test -f "$(drive_c 'C:\ZivoRiz')/uninstall.exe"
    check "$arch: and records it so" test "$(value_text "$uninstall_key" InstallLocation)" = 'C:\ZivoRiz'
    utf16 'C:\Windows\system32;C:\Windows;C:\ZivoRiz' > "$work/expected"
    check "$arch: the PATH entry is C:\\ZivoRiz" path_now_is "$work/expected"
    folder='C:\ZivoRiz' folder_unix=$(drive_c 'C:\ZivoRiz')
    ctl start > /dev/null
    local pid
    pid=$(display_pid)
    install 1.0.0 'C:\Tools\..\ZivoRiz'
    check "$arch: an upgrade as /D=C:\\Tools\\..\\ZivoRiz while a display ($pid) runs succeeds" test $? = 0
    check "$arch: the display was ended" process_gone "$pid"
    check "$arch: the PATH holds the folder once" path_now_is "$work/expected"
    quiet_uninstall
    check "$arch: the uninstall succeeds" test $? = 0
    check "$arch: and takes folder and PATH entry away" bash -c "test ! -e '$folder_unix'"
    check "$arch: the PATH is as before" path_now_is "$work/before"

    # A ';' makes two entries of one folder, a '%' a variable: refused.
    install 1.0.0 'C:\My;Dir\ZivoRiz'
    check "$arch: /D=C:\\My;Dir\\ZivoRiz fails with 5" test $? = 5
    check "$arch: making nothing" test ! -e "$WINEPREFIX/drive_c/My;Dir"
    check "$arch: registering nothing" nothing_registered
    install 1.0.0 'C:\100%%\ZivoRiz'
    check "$arch: /D=C:\\100%\\ZivoRiz while the PATH is REG_EXPAND_SZ fails with 5" test $? = 5
    check "$arch: making nothing" test ! -e "$WINEPREFIX/drive_c/100%"
    check "$arch: the PATH is as before" path_now_is "$work/before"
    value_set "$env_key" Path sz "$work/before"
    install 1.0.0 'C:\100%%\ZivoRiz'
    check "$arch: while the PATH is REG_SZ, it installs" test $? = 0
    # Not through a script's cmd, which would read the '%' as a variable's.
    wine 'C:\100%\ZivoRiz\uninstall.exe' /S < /dev/null > /dev/null 2>&1
    check "$arch: and uninstalls" test ! -e "$WINEPREFIX/drive_c/100%"
    value_set "$env_key" Path expand_sz "$work/before"

    # What setup made goes with the uninstall; what was there stays.
    install 1.0.0 'C:\Made\Deeper\ZivoRiz'
    install 1.0.0 'C:\Made\Deeper\ZivoRiz'
    check "$arch: an upgrade keeps the record of the folders setup made" test "$(value_text "$uninstall_key" MadeFolder)" = 'C:\Made'
    folder='C:\Made\Deeper\ZivoRiz'
    quiet_uninstall
    check "$arch: the uninstall removes C:\\Made\\Deeper\\ZivoRiz and the folders setup made for it" test ! -e "$WINEPREFIX/drive_c/Made"
    mkdir -p "$WINEPREFIX/drive_c/There/Before"
    install 1.0.0 'C:\There\Before'
    install 1.0.0 'C:\There\Made\ZivoRiz'
    check "$arch: a second folder is still refused" test $? = 6
    folder='C:\There\Before'
    quiet_uninstall
    check "$arch: an install folder that was there before stays, empty" test -d "$WINEPREFIX/drive_c/There/Before"
    install 1.0.0 'C:\There\Made\ZivoRiz'
    echo notes > "$WINEPREFIX/drive_c/There/Made/notes.txt"
    folder='C:\There\Made\ZivoRiz'
    quiet_uninstall
    check "$arch: a folder setup made but the user put a file in stays, with the file" \
        bash -c "test ! -e '$WINEPREFIX/drive_c/There/Made/ZivoRiz' -a -f '$WINEPREFIX/drive_c/There/Made/notes.txt'"
    check "$arch: and so does the folder that was there before it" test -d "$WINEPREFIX/drive_c/There"
    folder=$default_folder folder_unix=$(drive_c "$default_folder")

    # A folder given with its own '\', an entry without one: the same folder.
    utf16 'C:\Windows;C:\Slash\ZivoRiz' > "$work/slash"
    value_set "$env_key" Path expand_sz "$work/slash"
    install 1.0.0 'C:\Slash\ZivoRiz\'
    check "$arch: /D= with a '\\' installs" test $? = 0
    check "$arch: and finds the entry without one, adding none" path_now_is "$work/slash"
    check "$arch: recording it as there before" path_entry_recorded_as 0
    folder='C:\Slash\ZivoRiz'
    quiet_uninstall
    check "$arch: and the uninstall leaves the entry that was there" path_now_is "$work/slash"
    folder=$default_folder folder_unix=$(drive_c "$default_folder")

    # A PATH that the install made keeps what was added to it since.
    wine "$registry_value" delete "$env_key" Path < /dev/null
    install 1.0.0
    utf16 "$folder;C:\\Later" > "$work/later"
    value_set "$env_key" Path expand_sz "$work/later"
    quiet_uninstall
    utf16 'C:\Later' > "$work/expected"
    check "$arch: the uninstall of a PATH it made keeps an entry added since" path_now_is "$work/expected"

    # The PATH at the limit of an environment variable, and one past it.
    local room=$((32767 - ${#folder} - 1))
    path_case "a PATH that the folder fills to 32,767 characters" expand_sz "$(path_of_length "$room")" yes
    utf16 "$(path_of_length $((room + 1)))" > "$work/before"
    value_set "$env_key" Path expand_sz "$work/before"
    install 1.0.0
    check "$arch: a PATH that the folder would take past 32,767 characters fails setup with 3" test $? = 3
    check "$arch: and is left as it was" path_now_is "$work/before"
    check "$arch: and nothing is installed" test ! -e "$folder_unix"
    check "$arch: or registered" nothing_registered
    utf16 'C:\Windows\system32;C:\Windows' > "$work/before"
    value_set "$env_key" Path expand_sz "$work/before"
}

# The helper on its own: what it says reaches setup escaped, and a running
# program's file moves out of its folder on the same volume.
helper_cases() {
    local report=$work/report
    wine "$helper" "/report=$(winepath -w "$report")" path-check 'C:\My;Dir\ZivoRiz' < /dev/null
    check "$arch: the helper refuses a folder with a ';' as a PATH entry with 5" test $? = 5
    check "$arch: saying why" report_says "a ';' would split it"
    wine "$helper" "/report=$(winepath -w "$report")" prepare "$(printf 'C:\\blocked\\Tab\there')" < /dev/null
    check "$arch: the helper fails a folder that cannot be made with 5" test $? = 5
    check "$arch: and reports why, naming the folder with its tab written as \\t" report_says 'C:\blocked\Tab\there'
    check "$arch: so that the report holds no control character" report_has_no_tab
    mkdir -p "$WINEPREFIX/drive_c/Aside/Made/ZivoRiz"
    cp "$launcher" "$WINEPREFIX/drive_c/Aside/Made/ZivoRiz/uninstall.exe"
    wine "$helper" "/report=$(winepath -w "$report")" set-aside 'C:\Aside\Made\ZivoRiz\uninstall.exe' 'C:\Aside\Made' < /dev/null
    check "$arch: set-aside succeeds" test $? = 0
    check "$arch: moving the program out of its folder" test ! -e "$WINEPREFIX/drive_c/Aside/Made/ZivoRiz/uninstall.exe"
    local parked
    parked=$(iconv -f UTF-16LE -t UTF-8 "$report")
    check "$arch: to beside the outermost folder that goes ($parked)" test -f "$(drive_c "$parked")" -a "${parked%\\*}" = 'C:\Aside'
    check "$arch: to be deleted at the next start" pending_deletion "$parked"
    skip_check "$arch: a set-aside that would cross to another volume fails rather than copy: one file system here"

    # Up to the outermost folder setup made, and no further, even when empty.
    mkdir -p "$WINEPREFIX/drive_c/Above/Made/Inner/ZivoRiz"
    wine "$helper" remove-folders 'C:\Above\Made\Inner\ZivoRiz' 'C:\Above\Made' < /dev/null 2> /dev/null
    check "$arch: remove-folders removes the folders up to the outermost one made" test $? = 0 -a ! -e "$WINEPREFIX/drive_c/Above/Made"
    check "$arch: and leaves the empty folder above it" test -d "$WINEPREFIX/drive_c/Above"
    mkdir -p "$WINEPREFIX/drive_c/Above/Other/ZivoRiz"
    wine "$helper" remove-folders 'C:\Above\Other\ZivoRiz' 'C:\Above\Made' < /dev/null 2> /dev/null
    check "$arch: and refuses a folder outside that one, removing nothing" \
        test $? = 2 -a -d "$WINEPREFIX/drive_c/Above/Other/ZivoRiz"

    # A folder on the system PATH that other users could change, or one on
    # a share (which Windows cannot delete from at its next start): refused.
    mkdir -p "$WINEPREFIX/drive_c/Open"
    chmod 777 "$WINEPREFIX/drive_c/Open"
    wine "$helper" "/report=$(winepath -w "$report")" path-check 'C:\Open' < /dev/null
    check "$arch: the helper refuses a folder that everyone may write in with 5" test $? = 5
    check "$arch: saying who may do what" report_says 'may write in, delete or rename'
    wine "$helper" "/report=$(winepath -w "$report")" path-check 'C:\Open\ZivoRiz' < /dev/null
    check "$arch: and a folder to be made in one that everyone may rename" test $? = 5
    wine "$helper" "/report=$(winepath -w "$report")" path-check '\\server\share\ZivoRiz' < /dev/null
    check "$arch: and a folder on a share" test $? = 5
    check "$arch: saying so" report_says 'is on a share'
    mkdir -p "$work/network-drive"
    ln -sfn "$work/network-drive" "$WINEPREFIX/dosdevices/n:"
    local view=32
    [ "$arch" = win64 ] && view=64  # Wine reads its drives from the 64-bit registry there
    wine reg add 'HKLM\Software\Wine\Drives' /v 'n:' /d network /f /reg:$view > /dev/null 2>&1
    wineserver -k; wineserver -w  # Wine reads its drives' types when it starts
    wine "$helper" "/report=$(winepath -w "$report")" path-check 'N:\ZivoRiz' < /dev/null
    check "$arch: and a folder on a mapped network drive" test $? = 5
    wine reg delete 'HKLM\Software\Wine\Drives' /v 'n:' /f /reg:$view > /dev/null 2>&1
    rm -f "$WINEPREFIX/dosdevices/n:"
    skip_check "$arch: a folder with an access list that other users may change, but for its Unix mode: Wine keeps no access list given to a file; test_installer_programs reads such lists"

    mkdir -p "$WINEPREFIX/drive_c/Lonely"
    cp "$launcher" "$WINEPREFIX/drive_c/Lonely/uninstall.exe"
    typed_in_cmd 'C:\Lonely\uninstall.exe /S' > /dev/null 2>&1
    check "$arch: uninstall.exe /S without its uninstaller beside it fails with 2" test $? = 2
}

# Two setups at once take turns; one that cannot get its turn in time
# fails with 8, and a lock left by a setup that was killed is taken over.
lock_cases() {
    utf16 'C:\Windows\system32;C:\Windows' > "$work/before"
    value_set "$env_key" Path expand_sz "$work/before"
    # Started by wine itself: typed_in_cmd's one script file would be shared.
    local setup
    setup=$(winepath -w "$work/setup-1.0.0.exe")
    wine "$setup" /S < /dev/null > /dev/null 2>&1 & local first=$!
    wine "$setup" /S < /dev/null > /dev/null 2>&1 & local second=$!
    wait "$first"; local first_status=$?
    wait "$second"; local second_status=$?
    check "$arch: two setups at once both succeed, one after the other ($first_status, $second_status)" \
        test "$first_status$second_status" = 00
    check "$arch: the PATH entry is recorded as added" path_entry_recorded_as 1
    quiet_uninstall
    check "$arch: so the uninstall takes it off the PATH again" path_now_is "$work/before"

    local lock_access
    lock_access=$(sed -n 's/^!define SETUP_LOCK_ACCESS "\(.*\)"$/\1/p' "$source_dir/installer/zivoriz.nsi")
    wine "$hold_lock" 'Global\ZivoRiz-setup' 120000 "$lock_access" > "$work/held" < /dev/null 2>&1 &
    local holder=$!
    for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
    install 1.0.0
    check "$arch: a setup that waits 60 s for another in vain fails with 8" test $? = 8
    check "$arch: installing nothing" test ! -e "$folder_unix"
    check "$arch: registering nothing" nothing_registered
    kill -9 "$holder" 2> /dev/null; wait "$holder" 2> /dev/null
    install 1.0.0
    check "$arch: a lock left by a setup that was killed is taken over" test $? = 0
    quiet_uninstall

    # Made first by a program that is not a setup: told apart, at once.
    local how
    for how in 'O:{user}D:(A;;GA;;;WD)' 'D:(D;;GA;;;BA)(A;;GA;;;WD)'; do
        wine "$hold_lock" 'Global\ZivoRiz-setup' 120000 "$how" > "$work/held" < /dev/null 2>&1 &
        holder=$!
        for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
        install 1.0.0
        check "$arch: a setup lock made first by another program, as $how, fails setup with 9" test $? = 9
        check "$arch: installing nothing" test ! -e "$folder_unix"
        kill -9 "$holder" 2> /dev/null; wait "$holder" 2> /dev/null
    done

    # The folder outside Program Files, made in one that everyone may change.
    install 1.0.0 'C:\Open\ZivoRiz'
    check "$arch: an install into a folder that everyone may rename fails with 5" test $? = 5
    check "$arch: making nothing" test ! -e "$WINEPREFIX/drive_c/Open/ZivoRiz"
    check "$arch: registering nothing" nothing_registered
    skip_check "the outermost folder setup makes outside Program Files keeps its protected access list: Wine keeps\
 no access list given to a file; test_installer_programs checks the list it is made with"
}

for arch in win32 win64; do
    export WINEPREFIX=$work/prefix-$arch
    if [ "$arch" = win64 ] && [ ! -x /usr/lib/wine/wine64 ]; then
        skip_check "the 64-bit prefix (Debian's wine64 is not installed)"
        continue
    fi
    WINEARCH=$arch WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > /dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
    # A 32-bit installer on 64-bit Windows lands in Program Files (x86).
    folder='C:\Program Files\ZivoRiz'
    [ "$arch" = win64 ] && folder='C:\Program Files (x86)\ZivoRiz'
    folder_unix=$(drive_c "$folder")
    default_folder=$folder

    original=$(value_text "$env_key" Path)
    path_case "the prefix's own PATH" expand_sz "$original" yes
    for length in 1000 1023 1024 1500 9000 30000; do
        path_case "a PATH of $length characters" expand_sz "$(path_of_length "$length")" yes
    done
    path_case "a REG_SZ PATH ending in ';'" sz 'C:\Windows\system32;C:\Windows;' yes
    path_case "no Path value" none '' yes
    path_case "the folder there already, in other case, with a '\\'" expand_sz \
        "C:\\Windows;${folder,,}\\;C:\\Tools" no
    path_case "a sibling folder whose name starts the same" expand_sz \
        "C:\\Windows;$folder Tools\\bin;C:\\Tools" yes
    failure_cases
    folder_cases
    helper_cases
    # Once: the lock is the same in both prefixes, and a turn missed takes a minute.
    [ "$arch" = win32 ] && lock_cases
    wineserver -k 2> /dev/null
done
skip_check "UAC's prompt for uninstall.exe (its manifest asks for administrator rights), and the error it would\
 otherwise meet (740): Wine gives every program an administrator's rights; test_installer_programs reads the manifests"
skip_check "the message box in which uninstall.exe says what failed without /S: nobody reads it here"
skip_check "no console window flashes for setup_helper: Wine shows none for a console program either;\
 test_installer_programs checks that it is a GUI program"
skip_check "the one second a busy window gets for the PATH's WM_SETTINGCHANGE: no window here hangs"
end_checks
