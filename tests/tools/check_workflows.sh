#!/usr/bin/env bash
# The CI workflows under .github/workflows follow GitHub Actions' schema,
# as @action-validator/cli checks it offline (npm ci installs the version
# tests/tools/workflow_check/ locks, into the build folder), and the check itself
# refuses a workflow that breaks the schema. The jobs run what the suite
# promises: tools/test on Linux, the windows preset and CTest on Windows.
# Usage: check_workflows.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build_dir=$2
. "$(dirname "$0")/../harness/checks.sh"
command -v npm > /dev/null || { echo "skipped: no npm here to install @action-validator/cli"; exit 77; }
tool=$build_dir/workflow_check
if ! cmp -s "$source_dir/tests/tools/workflow_check/package-lock.json" "$tool/package-lock.json" \
    || [ ! -x "$tool/node_modules/.bin/action-validator" ]; then
    rm -rf "$tool"
    mkdir -p "$tool"
    cp "$source_dir/tests/tools/workflow_check/package.json" "$source_dir/tests/tools/workflow_check/package-lock.json" "$tool/"
    (cd "$tool" && npm ci --no-audit --no-fund > npm.log 2>&1) \
        || { cat "$tool/npm.log"; echo "Test failed: npm ci could not install @action-validator/cli"; exit 1; }
fi
validator=$tool/node_modules/.bin/action-validator
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
workflows=("$source_dir"/.github/workflows/*.yml)
check "there are workflows" test -f "${workflows[0]}"
for workflow in "${workflows[@]}"; do
    check "$(basename "$workflow") follows the GitHub Actions schema" "$validator" "$workflow"
done
refused() { ! "$validator" "$1" > /dev/null 2>&1; }
ci=$source_dir/.github/workflows/ci.yml
while IFS='|' read -r what text fault; do
    sed "s/$text/$fault/" "$ci" > "$work/broken.yml"
    check "the check refuses $what" refused "$work/broken.yml"
done <<'END'
a job without runs-on|    runs-on: windows-latest|    runs_on: windows-latest
an unknown event|^  push:|  pushed:
a time that is not a number|timeout-minutes: 90|timeout-minutes: ninety
END
job() {  # job NAME: the job's lines of ci.yml
    awk -v name="$1" '/^  [a-z]+:$/ { inside = ($1 == name ":") } inside' "$ci"
}
has() {  # has JOB TEXT...: the job's lines hold each text
    local lines text
    lines=$(job "$1")
    for text in "${@:2}"; do
        grep -qF -- "$text" <<< "$lines" || return 1
    done
}
check "the Linux job runs tools/test" has linux "run: tools/test"
check "the Windows job runs on windows-latest in MSYS2's MINGW32" has windows "runs-on: windows-latest" \
    "msystem: MINGW32"
check "and builds with the windows preset and runs CTest" has windows "cmake --preset windows" \
    "ctest --preset windows"
end_checks
