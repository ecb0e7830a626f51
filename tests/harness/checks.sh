# What the shell tests share, sourced: checks counted as they pass, fail
# or are skipped, the line that ends a test, and a command line run as a
# user types it into cmd.

passed=0 failures=0 skipped=0

check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then
        echo "ok: $1"
        passed=$((passed + 1))
    else
        echo "Test failed: $1"
        failures=$((failures + 1))
    fi
}

skip_check() {  # skip_check WHAT-AND-WHY: a check this platform cannot run
    echo "skipped: $1"
    skipped=$((skipped + 1))
}

end_checks() {  # the counts; the test's exit code
    echo "$passed passed, $failures failed, $skipped skipped"
    [ "$failures" -eq 0 ]
}

# cmd reads the line itself, unquoted as typed (/D= with spaces, the
# uninstall command of an entry); wine would quote each word. Its exit
# code is the line's. Needs WINEPREFIX.
typed_in_cmd() {  # typed_in_cmd LINE
    printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" > "$WINEPREFIX/drive_c/typed.cmd"
    wine cmd /c 'C:\typed.cmd' < /dev/null
}
