#!/usr/bin/env bash
# The listen command of the Windows tool under Wine, activated through the registry after regsvr32 as a
# host service activates it, receiving over loopback from the Linux senders of the native listener
# tests (the same program and rows as natively). Wine turns SIGINT into Ctrl+C, which stops the tool
# cleanly. Exits 77 (skipped) when the native tests are not built.
# Usage: listener_under_wine.sh SOURCE_DIR WORK_DIR BIN_DIR NATIVE_LISTENER_TESTS
set -u
src=$1
work=$2
bin=$3
tests=$4
source "$src/tests/wine_test_support.sh"

if [ ! -x "$tests" ]; then
    echo "no native listener tests at $tests (build the native preset first); skipped"
    exit 77
fi
mkdir -p "$work"
module=$(windows_path "$bin/RFC3164Decoder.dll")
run regsvr32 /s "$module" || fail "regsvr32 /s $module"
# The registration goes to the prefix's files now: a server that ends unexpectedly later (it happened
# once here) would otherwise start again without it. Then a session for the listeners to share.
stop_prefix
run cmd /c exit

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=${RFC_WINE_ARCH:-win32}
if [ "$WINEARCH" = win64 ]; then
    loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
else
    loader=wine
fi
export RFC_LISTENER_COMMAND="$loader|$bin/rfc3164-host.exe"
export RFC_LISTENER_OPTIONS="--progid|Orvex.RFC3164Decoder"
export RFC_LISTENER_WINDOWS=1
# Every row but those of POSIX signals (rows that load a module by path skip themselves).
(cd "$work" && timeout 1200 "$tests" --gtest_filter='-*HangUp*') ||
    fail "the listener tests against the Windows tool"

run regsvr32 /u /s "$module" || fail "regsvr32 /u /s $module"
finish "The listener"
