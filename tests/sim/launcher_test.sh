#!/usr/bin/env bash
# usage: launcher_test.sh BUILD_DIR
set -uo pipefail

build_dir=$1
launch=("$(realpath "$(dirname "$0")/../../sim/launch")" "$build_dir")
scratch=$(mktemp -d "$build_dir/launcher-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect STATUS PATTERN COMMAND...: the pattern must match all that the command prints.
expect() {
    local status=$1 pattern=$2 output
    shift 2
    output=$("$@" 2>&1)
    if [[ $? != "$status" || $output != $pattern || $output == *$'\n'* ]]; then
        printf 'FAILED: %s\nexpected status %s and the one line %s, got:\n%s\n' "$*" "$status" "$pattern" "$output"
        failures=$((failures + 1))
    fi
}

# The command's input, output and status pass through, and nothing from outside but a bound folder.
expect 7 typed "${launch[@]}" sh -c 'cat; exit 7' <<<typed
expect 0 unset env ZENTHRA=1 "${launch[@]}" sh -c 'echo ${ZENTHRA-unset}'
expect 1 '' "${launch[@]}" test -e "$scratch"
expect 0 '' "${launch[@]}" --bind "$scratch" touch "$scratch/made-inside"
expect 0 '' test -e "$scratch/made-inside"

# A process that was left running is gone, with its lock, as soon as the launcher returns.
expect 0 '' "${launch[@]}" --bind "$scratch" sh -c "exec 9>'$scratch/lock'; flock 9; setsid sleep 60 >&- 2>&- &"
expect 0 '' flock --nonblock "$scratch/lock" true

expect 0 '*/Sessions/1/' "${launch[@]}" --security-state 4 --login admin:secret \
    simctl post /redfish/v1/SessionService/Sessions/ '{"UserName": "admin", "Password": "secret"}'

expect 99 'a report' "${launch[@]}" sh -c 'echo a report >/sim/run/sanitizer.12'
expect 0 '*only in the simulated server*' sh -c '"$1" --gtest_filter=None 2>&1 | head -1' - "$build_dir/tests/sim_tests"

expect 125 'sim: unknown option --fast*' "${launch[@]}" --fast true
expect 125 'sim: --login needs a value' "${launch[@]}" --login
expect 125 'sim: *USER:PASSWORD' "${launch[@]}" --login admin true
expect 125 'sim: *from 3 to 6' "${launch[@]}" --security-state 7 true
expect 125 'sim: /nowhere is not a folder' "${launch[@]}" --bind /nowhere true

printf '#!/bin/sh\necho "No permissions\nSee the manual" >&2; exit 1\n' >"$scratch/bwrap"
chmod +x "$scratch/bwrap"
expect 125 'sim: *does not allow the namespaces*' env PATH="$scratch:$PATH" "${launch[@]}" true

[ $failures -eq 0 ]
