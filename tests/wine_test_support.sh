# What the Wine shell tests share. Source it after setting src (the source folder) and work (the
# test's folder, which holds its private prefix).
failures=0

# Runs a Windows program in the test's prefix.
run() { "$src/cmake/wine-run.sh" "$work" "$@"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# The Windows name of a file here: Wine shows the root of this file system as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# A process started under Wine keeps the prefix's server; this stops the test prefix's only.
stop_prefix() { WINEPREFIX="$work/wineprefix" timeout 60 wineserver -k 2>/dev/null; }
# Stops the prefix and ends the test: exit 1 after any failed check, otherwise a line that says so.
finish() {
    stop_prefix
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "$1 under Wine: every check passed"
    exit 0
}
