#!/usr/bin/env bash
# Time to a visible window, ZivoRiz against zenity, on one X server: from a
# command's start to the X server mapping its window, watched by map_watch
# for both. Cases are interleaved round by round; medians are printed.
# Run by tools/bench (Wine's server already up, no display running).
#   visible_window.sh BUILD_DIR ROUNDS
set -euo pipefail
build=$1 rounds=$2
ctl=$build/progressctl.exe
client=$build/bench/bench.exe
watch=$build/bench/map_watch
cc -O2 -Wall -o "$watch" "$(dirname "$0")/map_watch.c" -lX11

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/end-of-input"
declare -A samples  # case name -> elapsed milliseconds, space-separated

now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }  # the decimal point follows the locale
record() { samples[$1]+=" $(( ($3 - $2) / 1000 )).$(( ($3 - $2) % 1000 / 100 ))"; }

# Starts the watcher for TITLE; "ready" means it already sees every map.
watch_for() {
    exec {watcher}< <(exec "$watch" "$1" 20000)
    read -r _ <&"$watcher"
}
# Reads "mapped" or "gone"; the time, or a failure if the watcher timed out.
watched() {
    local kind at
    read -r kind at <&"$watcher" || kind=eof
    [ "$kind" = "$1" ] || { echo "visible_window: waited for \"$1\", got \"$kind\"" >&2; return 1; }
    echo "$at"
}
done_watching() { exec {watcher}<&-; }

zenity_cold() {
    watch_for zivoriz-bench
    local begun; begun=$(now_us)
    setsid bash -c 'sleep 60 | exec zenity --progress --title=zivoriz-bench --percentage=5' >/dev/null 2>&1 &
    local job=$!
    record "$1" "$begun" "$(watched mapped)"
    kill -- -"$job" 2>/dev/null || true
    watched gone >/dev/null
    wait "$job" 2>/dev/null || true
    done_watching
}

# long_job | progressctl pipe, with no display running: the producer
# prints a value and waits to be told to end.
pipe_cold() {
    watch_for VizeZur
    local begun; begun=$(now_us)
    { echo 5; read -r _ < "$work/end-of-input"; } | wine "$ctl" pipe &
    local job=$!
    record "$1" "$begun" "$(watched mapped)"
    echo > "$work/end-of-input"
    watched gone >/dev/null
    wait "$job"  # pipe ends the display it started before it returns
    done_watching
}

# A command's start to its end.
command_time() {
    local name=$1 begun; shift
    begun=$(now_us)
    "$@" >/dev/null
    record "$name" "$begun" "$(now_us)"
}

sync_open() {
    watch_for VizeZur
    local begun; begun=$(now_us)
    wine "$ctl" --sync open
    record "$1" "$begun" "$(watched mapped)"
    wine "$ctl" close
    watched gone >/dev/null
    done_watching
}

client_open() {
    watch_for VizeZur
    local begun; begun=$(now_us)
    echo open >&"$client_input"
    record "$1" "$begun" "$(watched mapped)"
    echo close >&"$client_input"
    watched gone >/dev/null
    done_watching
}

started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
    echo "visible window: round $round/$rounds, $((SECONDS - started)) s" >&2
    zenity_cold zenity
    pipe_cold pipe
    command_time ctl_alone wine "$ctl" --version
    command_time console_floor wine "$client" --sink < /dev/null
    command_time ctl_start wine "$ctl" start
    sync_open sync
    exec {client_input}> >(exec wine "$client" --client > "$work/client.out")
    client_pid=$!
    until grep -q ready "$work/client.out" 2>/dev/null; do sleep 0.05; done
    client_open client
    exec {client_input}>&-
    wait "$client_pid"  # the client ends the display, and waits for it
    rm -f "$work/client.out"
done
echo "visible window: $rounds rounds in $((SECONDS - started)) s" >&2

median() { tr ' ' '\n' <<< "${samples[$1]}" | grep . | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
zenity=$(median zenity)
line() {  # FIGURE MS GOAL
    awk -v f="$1" -v ms="$2" -v z="$zenity" -v goal="$3" 'BEGIN {
        ratio = ms / z
        printf "%-44s %10.1f ms vs %-22s %10.1f ms  %5.2fx", f, ms, "zenity --progress", z, ratio
        if (goal != "") printf "  (goal <= %.2fx)%s", goal, ratio <= goal ? "" : "  MISSED"
        printf "\n" }'
}
echo "Time to a visible window: $rounds rounds, medians"
line "visible, zenity --progress (cold)" "$zenity" ""
line "visible, ... | progressctl pipe (cold)" "$(median pipe)" 2.0
line "visible, progressctl --sync open (running)" "$(median sync)" 1.0
line "visible, a running client posts open" "$(median client)" 0.2
alone=$(median ctl_alone) start=$(median ctl_start)
echo "The cold path, broken down:"
printf '  %-48s %8.1f ms\n' "progressctl's own start (--version)" "$alone"
printf '  %-48s %8.1f ms\n' "  floor: a console program that does nothing" "$(median console_floor)"
printf '  %-48s %8.1f ms\n' "the display's start to findable (start - that)" \
    "$(awk -v s="$start" -v a="$alone" 'BEGIN { print s - a }')"
printf '  %-48s %8.1f ms\n' "the open to the window mapped (client)" "$(median client)"
