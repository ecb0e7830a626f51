#!/usr/bin/env bash
# The signing step, with a throw-away certificate made here: every
# program in the zip, the setup, and the uninstaller that the setup
# writes pass osslsigncode's verification against that certificate, and
# two signed releases at one signing time are the same bytes.
# Usage: release_signed.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=ZivoRiz test signing" -addext "extendedKeyUsage=codeSigning" 2> /dev/null \
    || { echo "Test failed: openssl made no certificate"; exit 1; }
export ZIVORIZ_SIGN_TIME=$(date +%s)
for run in one two; do
    (cd "$source_dir" && tools/release --cert "$work/cert.pem" --key "$work/key.pem" "$work/$run" > /dev/null 2> "$work/$run.log") \
        || { cat "$work/$run.log"; echo "Test failed: the signed release"; exit 1; }
done
check "the release says it is signed" grep -q "Signed with" "$work/one.log"
for file in "$work/one"/*; do
    check "signed $(basename "$file") is the same bytes twice" cmp "$file" "$work/two/$(basename "$file")"
done
verified() {  # verified FILE: a valid signature by the throw-away certificate
    osslsigncode verify -CAfile "$work/cert.pem" -time "$ZIVORIZ_SIGN_TIME" -in "$1" 2>&1 | grep -q "^Signature verification: ok"
}
check "the setup is signed" verified "$work/one"/*-setup.exe
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$work"/one/*.zip "$work/unzipped"
for program in ZivoRiz.exe progressctl.exe; do
    check "the zip's $program is signed" verified "$work"/unzipped/*/"$program"
done
# What the setup writes at install time: its uninstaller and our programs.
WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > /dev/null 2>&1
wine "$work"/one/*-setup.exe /S < /dev/null > /dev/null 2>&1
installed=$WINEPREFIX/drive_c/Program\ Files/ZivoRiz
for program in ZivoRiz.exe progressctl.exe uninstall.exe uninstall-worker.exe; do
    check "the installed $program is signed" verified "$installed/$program"
done
end_checks
