#!/usr/bin/env bash
# Ctrl+C in a terminal, as Linux delivers it under Wine: SIGINT to the
# whole foreground process group. The display that pipe started must not
# be in that group: pipe ends with 130, closing the window and ending the
# display, or with --keep-open leaving both. Runs alone: it watches the
# only display.
# Usage: terminal_interrupt.sh PROGRESSCTL.EXE (under Wine, as tools/test runs it)
set -uo pipefail
ctl=$1
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
trap 'kill $writer 2>/dev/null; rm -rf "$work"' EXIT
status_of() { wine "$ctl" status < /dev/null 2> /dev/null | tr -d '\r'; }
shows_30() { status_of | grep -q '^window-1-text:  30%'; }

for keep in "" --keep-open; do
    name="pipe ${keep:+$keep }in a terminal's process group"
    mkfifo "$work/input"
    (echo 30; sleep 60) > "$work/input" &
    writer=$!
    # A process group of its own, as a terminal gives a foreground job.
    setsid bash -c "wine '$ctl' pipe $keep < '$work/input'; echo \$? > '$work/exit'" < /dev/null > /dev/null 2>&1 &
    leader=$!
    for _ in $(seq 150); do shows_30 && break; sleep 0.1; done
    check "$name: the window shows 30" shows_30
    kill -INT -- "-$leader"
    for _ in $(seq 150); do [ -s "$work/exit" ] && break; sleep 0.1; done
    check "$name: Ctrl+C ends pipe with 130" test "$(cat "$work/exit" 2> /dev/null)" = 130
    if [ -n "$keep" ]; then
        check "$name: the window stays open at 30" shows_30
        wine "$ctl" --sync exit < /dev/null > /dev/null 2>&1
    else
        for _ in $(seq 100); do [ -z "$(status_of)" ] && break; sleep 0.1; done
        check "$name: the display it started has ended" test -z "$(status_of)"
    fi
    kill "$writer" 2> /dev/null
    wait "$writer" 2> /dev/null
    rm -f "$work/input" "$work/exit"
done
end_checks
