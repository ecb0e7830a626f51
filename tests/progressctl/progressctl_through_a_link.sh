#!/usr/bin/env bash
# progressctl run through a link in another folder, as winget's portable
# install puts one on the PATH: it starts the ZivoRiz.exe beside the file
# the link points to. Runs alone: it starts the only display.
# Usage: progressctl_through_a_link.sh PROGRESSCTL.EXE (under Wine, as tools/test runs it)
set -uo pipefail
ctl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/links"
ln -s "$(realpath "$ctl")" "$work/links/progressctl.exe"
if wine "$ctl" status < /dev/null > /dev/null 2>&1; then
    echo "Test failed: a display ran before the test"
    exit 1
fi
pid=$(wine "$work/links/progressctl.exe" start < /dev/null 2> "$work/err" | tr -d '\r')
wine "$ctl" --sync exit < /dev/null > /dev/null 2>&1
if [ -z "$pid" ]; then
    echo "Test failed: progressctl through a link started no display: $(cat "$work/err")"
    exit 1
fi
echo "ok: progressctl through a link started the display beside the file it links to ($pid)"
