#!/usr/bin/env bash
# Runs one Windows program under Wine, in the build tree's private prefix, with a time limit.
# Usage: wine-run.sh BUILD_DIR PROGRAM [ARGS...]
set -u
build_dir=$1
shift
export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
limit=${RFC_WINE_TIMEOUT:-300}

# The first program to run creates the prefix; the others wait for it.
exec 9>"$build_dir/wineprefix.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout "$limit" wineboot -i >/dev/null 2>&1 || { echo "wine-run: cannot create $WINEPREFIX" >&2; exit 1; }
  timeout 60 wineserver -w || true
fi
flock -u 9

timeout "$limit" wine "$@"
