#!/usr/bin/env bash
# The signing step, with throw-away certificates made here: a code-signing
# one and a local timestamp authority's. Every program in the zip, the
# setup, and the uninstaller that the setup writes pass osslsigncode's
# verification against that certificate, each with its timestamp; two
# timestamped releases at one signing time differ in the timestamp tokens
# alone (RFC 3161 gives every token a serial number of its own), and two
# without a timestamp are the same bytes. The key on a PKCS#11 token
# (SoftHSM) signs as the same key in a file does.
# Usage: release_signed.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
. "$(dirname "$0")/../harness/checks.sh"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
certificate() {  # certificate NAME SUBJECT USAGE
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1-key.pem" -out "$work/$1.pem" -days 2 \
        -subj "/CN=$2" -addext "extendedKeyUsage=$3" 2> /dev/null \
        || { echo "Test failed: openssl made no certificate"; exit 1; }
}
certificate signing "ZivoRiz test signing" codeSigning
certificate tsa "ZivoRiz test timestamps" critical,timeStamping
export ZIVORIZ_SIGN_TIME=$(date +%s)
release() {  # release RUN OPTIONS...: the release into $work/RUN, its log in $work/RUN.log
    local run=$1
    shift
    # A trial release: the tree's changes may not have their version yet.
    (cd "$source_dir" && tools/release --unreleased "$@" "$work/$run" > /dev/null 2> "$work/$run.log") \
        || { cat "$work/$run.log"; echo "Test failed: the signed release $run"; exit 1; }
}
file_key=(--cert "$work/signing.pem" --key "$work/signing-key.pem")
local_tsa=(--tsa-cert "$work/tsa.pem" --tsa-key "$work/tsa-key.pem")
for run in one two; do
    release "$run" "${file_key[@]}" "${local_tsa[@]}"
done
(cd "$source_dir" && tools/release --unreleased "${file_key[@]}" "$work/refused" > /dev/null 2> "$work/refused.log")
check "a signature without a timestamp is refused with 2 (not $?) unless asked for" test $? = 2
check "saying what it would cost" grep -q "stops validating when the certificate expires" "$work/refused.log"
check "and making nothing" test ! -e "$work/refused"
for run in plain-one plain-two; do
    release "$run" "${file_key[@]}" --no-timestamp
done
check "the release says it is signed" grep -q "Signed with" "$work/one.log"
check "and timestamped by the local authority" grep -q "Timestamped by the local authority" "$work/one.log"
check "a release without a timestamp says what that costs" grep -q "Not timestamped" "$work/plain-one.log"

verified() {  # verified FILE: a valid signature by the throw-away certificate, with a valid timestamp
    local report
    report=$(osslsigncode verify -CAfile "$work/signing.pem" -TSA-CAfile "$work/tsa.pem" -in "$1" 2>&1)
    grep -q "^Signature verification: ok" <<< "$report" \
        && grep -q "^Timestamp Server Signature verification: ok" <<< "$report"
}
# The signature before its unsigned attributes (where the timestamp
# token is), and the file without its signature.
without_timestamp() {  # without_timestamp FILE
    osslsigncode extract-signature -in "$1" -out "$1.p7" > /dev/null \
        && openssl pkcs7 -inform DER -in "$1.p7" -print -noout | sed '/unauth_attr:/,$d' \
        && osslsigncode remove-signature -in "$1" -out "$1.bare" > /dev/null && sha256sum < "$1.bare"
}
same_but_timestamp() {  # same_but_timestamp FILE OTHER
    local first second
    first=$(without_timestamp "$1") && second=$(without_timestamp "$2") && [ -n "$first" ] && [ "$first" = "$second" ]
}
unzipped() {  # unzipped RUN: the zip of a run, unpacked into $work/RUN-unzipped
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$work/$1"/*.zip \
        "$work/$1-unzipped"
}
for run in one two plain-one; do
    unzipped "$run"
done
check "the setup is signed and timestamped" verified "$work"/one/*-setup.exe
for program in ZivoRiz.exe progressctl.exe; do
    check "the zip's $program is signed and timestamped" verified "$work"/one-unzipped/*/"$program"
    check "and the same in a second run but for the timestamp token" \
        same_but_timestamp "$work"/one-unzipped/*/"$program" "$work"/two-unzipped/*/"$program"
done
for file in $(cd "$work/plain-one" && find . -type f | sort); do
    check "signed without a timestamp, ${file#./} is the same bytes twice" cmp "$work/plain-one/$file" "$work/plain-two/$file"
done
# What the setup writes at install time: its uninstaller and our programs.
WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > /dev/null 2>&1
wine "$work"/one/*-setup.exe /S < /dev/null > /dev/null 2>&1
installed=$WINEPREFIX/drive_c/Program\ Files/ZivoRiz
for program in ZivoRiz.exe progressctl.exe uninstall.exe uninstall-worker.exe; do
    check "the installed $program is signed and timestamped" verified "$installed/$program"
done

# The key on a token, named by a PKCS#11 URI: the same signature as the
# key in a file, so the URI and the module reach osslsigncode unchanged.
module=/usr/lib/softhsm/libsofthsm2.so
if ! command -v softhsm2-util > /dev/null || [ ! -f "$module" ]; then
    skip_check "signing with a key on a PKCS#11 token (no SoftHSM here: softhsm2)"
elif ! openssl engine -t pkcs11 > /dev/null 2>&1; then
    skip_check "signing with a key on a PKCS#11 token (no OpenSSL pkcs11 engine: libengine-pkcs11-openssl)"
else
    export SOFTHSM2_CONF=$work/softhsm2.conf
    mkdir "$work/tokens"
    echo "directories.tokendir = $work/tokens" > "$SOFTHSM2_CONF"
    softhsm2-util --init-token --free --label zivoriz --pin 1234 --so-pin 5678 > /dev/null
    openssl pkcs8 -topk8 -nocrypt -in "$work/signing-key.pem" -out "$work/signing-key.p8"
    softhsm2-util --import "$work/signing-key.p8" --token zivoriz --label signing --id 01 --pin 1234 > /dev/null
    uri="pkcs11:token=zivoriz;object=signing;type=private;pin-value=1234"
    release token --cert "$work/signing.pem" --key "$uri" --pkcs11-module "$module" --no-timestamp
    check "the release is signed with the key on the token" grep -q "Signed with" "$work/token.log"
    unzipped token
    check "the key on the token signs the zip's programs as the key in a file does" \
        cmp "$work"/token-unzipped/*/progressctl.exe "$work"/plain-one-unzipped/*/progressctl.exe
    check "and the setup" cmp "$work"/token/*-setup.exe "$work"/plain-one/*-setup.exe
fi
end_checks
