#!/usr/bin/env bash
# The example commands of README.md, as written there and run from the source folder, for the build
# folder this test belongs to (native or windows-x86): each must appear in the README verbatim, exit 0
# and, where the README says what it prints, print that.
# Usage: readme_examples.sh SOURCE_DIR native|windows-x86 VERSION
set -u
src=$1
preset=$2
version=$3
cd "$src" || exit 1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# example COMMAND [EXPECTED_OUTPUT_FILE | =TEXT]: the README holds COMMAND as a line of its own.
example() {
    local command=$1 output status
    grep -qxF "    $command" README.md || { fail "README.md does not show: $command"; return; }
    output=$(bash -c "$command" 2>&1 | tr -d '\r')
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || fail "$command exited $status: $(head -c 2000 <<<"$output")"
    case ${2:-} in
    "") ;;
    =*) [ "$output" = "${2#=}" ] || fail "$command printed: $output" ;;
    *) [ "$output" = "$(cat "$2")" ] || fail "$command printed: $(head -c 2000 <<<"$output")" ;;
    esac
}

case $preset in
native)
    example 'build/native/bin/rfc3164-host decode samples/messages.log' tests/data/messages.expected.jsonl
    example 'build/native/bin/rfc3164-host --version' "=rfc3164-host $version"
    example 'build/native/bin/listen_decode_bench'
    ;;
windows-x86)
    example 'cmake/wine-run.sh build/windows-x86 build/windows-x86/bin/rfc3164-host.exe decode samples/messages.log' \
        tests/data/messages.expected.jsonl
    example 'cmake/wine-run.sh build/windows-x86 build/windows-x86/bin/dll_decode_bench.exe --runs 3 --messages 2000'
    example 'cmake/wine-run.sh build/windows-x86 build/windows-x86/bin/listen_decode_bench.exe'
    ;;
*)
    echo "readme_examples: no examples for $preset" >&2
    exit 1
    ;;
esac
if [ "$failures" -ne 0 ]; then
    echo "$failures README example(s) failed" >&2
    exit 1
fi
echo "README examples for $preset: every one ran as written"
