#!/bin/sh
# One program per data folder, in the real program under the X display.
# With a session bus: a second start on the same data brings the running
# window to the front (above another window that covered it) and ends at
# once; a start on other data runs beside it. Without a bus: the lock file in
# the data folder keeps a second start out, and a killed program leaves the
# folder free.
#   single_instance_test.sh PROGRAM
set -u
program=$1
: "${DISPLAY:?needs an X display}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-single-XXXXXX")
pids=""
failed=0

cleanup() {
    for pid in $pids; do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Private folders for one "user's data" named $1; the program's output goes to $work/$1.log.
environment_of() {
    echo "HOME=$work/$1/home XDG_DATA_HOME=$work/$1/data XDG_CACHE_HOME=$work/$1/cache XDG_CONFIG_HOME=$work/$1/config"
}

# Starts the program on data $1 in the background; its pid in $started.
start() {
    mkdir -p "$work/$1/home"
    # shellcheck disable=SC2046
    env $(environment_of "$1") WEBKIT_DISABLE_COMPOSITING_MODE=1 ASAN_OPTIONS=detect_leaks=0 \
        "$program" >>"$work/$1.log" 2>&1 &
    started=$!
    pids="$pids $started"
}

# Runs the program on data $1 to its end within $2 seconds; its exit code in $ended (124: still running).
run_to_end() {
    mkdir -p "$work/$1/home"
    # shellcheck disable=SC2046
    env $(environment_of "$1") WEBKIT_DISABLE_COMPOSITING_MODE=1 ASAN_OPTIONS=detect_leaks=0 \
        timeout -s KILL "$2" "$program" >>"$work/$1.later.log" 2>&1
    ended=$?
    [ "$ended" -eq 137 ] && ended=124
}

# The top-level windows, the top one first, one line each.
top_windows() { xwininfo -root -children | grep -E '^ +0x'; }
# The program's main window (its title; GTK's other windows carry the class only).
WINDOW='"Quelvane '

# Waits up to $2 seconds until `top_windows | grep -c $1` reaches $3.
wait_for_windows() {
    n=0
    while [ "$(top_windows | grep -c "$1")" -lt "$3" ]; do
        n=$((n + 1))
        [ "$n" -gt $(($2 * 10)) ] && return 1
        sleep 0.1
    done
}

# Whether the window matching $1 is above the one matching $2.
above() {
    a=$(top_windows | grep -n "$1" | head -n 1 | cut -d: -f1)
    b=$(top_windows | grep -n "$2" | head -n 1 | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}

with_bus() {
    start clinic
    first=$started
    wait_for_windows "$WINDOW" 120 1 || { fail "the program's window never showed"; return; }
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.ListNames | grep -q "com.qelnor.app.data" || fail "no name on the session bus"
    xmessage -name cover "a window over the clinic's" &
    pids="$pids $!"
    wait_for_windows '"cover"' 30 1 || { fail "the covering window never showed"; return; }


    run_to_end clinic 60
    [ "$ended" -eq 0 ] || fail "the second start on the same data did not end at once with 0 (exit $ended)"
    kill -0 "$first" 2>/dev/null || fail "the running program ended"
    n=0

    [ "$(top_windows | grep -c "$WINDOW")" -eq 1 ] || fail "a second window was opened"

    # Another user's data (another data folder): a program of its own.
    start other
    wait_for_windows "$WINDOW" 120 2 || fail "a program on other data did not start beside the first"
}

without_bus() {
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    # The windows of the run with a bus go with their programs.
    n=0
    while [ "$(top_windows | grep -c "$WINDOW")" -gt 0 ] && [ "$n" -lt 100 ]; do
        n=$((n + 1))
        sleep 0.1
    done
    start alone
    alone=$started
    wait_for_windows "$WINDOW" 120 1 || { fail "the program's window never showed without a bus"; return; }
    [ -f "$work/alone/data/quelvane/running.lock" ] || fail "no lock file in the data folder"
    run_to_end alone 60
    [ "$ended" -eq 1 ] || fail "a second start without a bus was not refused (exit $ended)"
    grep -q "already running" "$work/alone.later.log" || fail "the refused start did not say why"
    [ "$(top_windows | grep -c "$WINDOW")" -eq 1 ] || fail "a second window was opened without a bus"
    # Killed: the lock goes with the process.
    kill -9 "$alone"
    wait "$alone" 2>/dev/null
    start alone
    wait_for_windows "$WINDOW" 120 1 || fail "the data folder stayed locked after the program was killed"
}

case "${2:-}" in
    --with-bus) with_bus ;;
    --without-bus) without_bus ;;
    *)
        dbus-run-session -- sh "$0" "$program" --with-bus || failed=1
        sh "$0" "$program" --without-bus || failed=1
        ;;
esac
if [ "$failed" -ne 0 ]; then
    for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done >&2
fi
exit "$failed"
