#!/usr/bin/env bash
# Runs one Windows program under Wine, in the build tree's private prefix, with a time limit.
# Usage: wine-run.sh BUILD_DIR PROGRAM [ARGS...]   (BUILD_DIR may be relative, e.g. build/windows-x86)
# RFC_WINE_ARCH chooses the prefix: win32 (the default) or win64. A win64 prefix starts programs with
# the 64-bit loader, which hands 32-bit programs to the 32-bit one.
set -u
# Wine wants an absolute prefix; the folder is made if it is not there yet.
mkdir -p "$1" && build_dir=$(cd "$1" && pwd) || { echo "wine-run: cannot use build folder $1" >&2; exit 1; }
shift
export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=${RFC_WINE_ARCH:-win32}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
limit=${RFC_WINE_TIMEOUT:-300}

case "$WINEARCH" in
win32) loader=wine ;;
win64)
  loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
  [ -x "$loader" ] || { echo "wine-run: no 64-bit Wine loader (wine64)" >&2; exit 1; }
  ;;
*) echo "wine-run: RFC_WINE_ARCH must be win32 or win64, not $WINEARCH" >&2; exit 1 ;;
esac

# The first program to run creates the prefix; the others wait for it.
exec 9>"$build_dir/wineprefix.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout "$limit" "$loader" wineboot -i >/dev/null 2>&1 || { echo "wine-run: cannot create $WINEPREFIX" >&2; exit 1; }
  timeout 60 wineserver -w || true
fi
# A new session starts the prefix's services, which keep the output of the program that started them:
# a message of theirs (a service crashing as the session ends, say) would land in a test's output. So
# the session is started here, apart from the program's output, and kept for 30 seconds after the
# last program, so that programs run one after another share it. wineserver exits with 2 when the
# prefix's server is already running.
if wineserver -p30 </dev/null >/dev/null 2>&1; then
  timeout "$limit" "$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 9

timeout "$limit" "$loader" "$@"
