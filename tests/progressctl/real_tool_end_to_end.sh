#!/usr/bin/env bash
# A real tool's progress, end to end: pv copies a generated file at a set
# rate and its progress goes through progressctl pipe --find-percent --tee,
# which starts a display of its own, drives it and ends it. The display is
# watched from outside with progressctl status; the log is compared with
# what pv wrote. Runs alone: the display it watches must be the only one.
# Usage: real_tool_end_to_end.sh PROGRESSCTL.EXE (under Wine, as tools/test runs it)
set -uo pipefail
ctl=$1
. "$(dirname "$0")/../harness/checks.sh"
if ! command -v pv >/dev/null; then
    echo "Tests skipped: pv is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Six seconds of progress: long enough to be seen at several values even
# where the display is slow to come up on a busy machine.
head -c 6000000 /dev/urandom > "$work/data"
check "no display runs before the test" test "$(wine "$ctl" status 2>/dev/null | grep -c '^pid:')" = 0

# What the display shows, as often as status can tell.
(
    while [ ! -e "$work/done" ]; do
        wine "$ctl" status 2>/dev/null | sed -n 's/^window-1-text: *//p' >> "$work/seen"
    done
) </dev/null >/dev/null 2>&1 &
watcher=$!

{ pv -f -i 0.1 -L 1000000 "$work/data" > /dev/null; } 2>&1 | tee "$work/pv.log" \
    | wine "$ctl" pipe --find-percent --tee > "$work/piped.log" 2> "$work/ctl.err"
statuses=("${PIPESTATUS[@]}")
touch "$work/done"
wait "$watcher"

check "pv, tee and pipe all ended with 0 (${statuses[*]}): $(cat "$work/ctl.err")" test "${statuses[*]}" = "0 0 0"
check "the log holds what pv wrote, byte for byte" cmp "$work/pv.log" "$work/piped.log"
# pv's percentages, and the ones the display showed between 0 and 100. A
# status that reads the window while it is being made or ended sees no text.
tr '\r' '\n' < "$work/pv.log" | grep -o '[0-9]*%' | tr -d % | sort -un > "$work/printed"
grep -v -e '^$' -e '^0%$' -e '^100%$' "$work/seen" | tr -d % | uniq > "$work/shown" || true
echo "pv printed $(wc -l < "$work/printed") percentages; the display was seen at: $(tr '\n' ' ' < "$work/shown")"
check "the display was seen at three values or more on the way" test "$(sort -u "$work/shown" | wc -l)" -ge 3
check "it showed them in order" cmp -s "$work/shown" <(sort -n "$work/shown")
check "each was one that pv printed" test -z "$(comm -23 <(sort -u "$work/shown") <(sort -u "$work/printed"))"
check "the display that pipe started has ended" test "$(wine "$ctl" status 2>/dev/null | grep -c '^pid:')" = 0

end_checks
