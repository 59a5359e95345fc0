#!/bin/sh
# run-on-screen.sh COMMAND [ARGS...]: runs COMMAND on a virtual screen of its own and exits
# with its status.
#
# The X server picks its display itself (-displayfd), by binding the first free one, so tests
# started side by side never race for a number chosen from lock files in /tmp. The command
# starts only once a client has reached the screen; a screen that cannot be reached is started
# again. What the server printed is shown when it fails, or when it ended before the command.
set -u

dir=$(mktemp -d "${TMPDIR:-/tmp}/pellis-screen.XXXXXX") || exit 70
server=
stop_server() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    server=
}
cleanup() {
    stop_server
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The server keeps every cookie of its authority file, whatever display an entry names; the
# client looks for one under the display's own number, added once the number is known.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie" || exit 70

# Succeeds once a client of the display has connected. Without xdotool, the server's word
# that it is ready stands.
answers() {
    command -v xdotool >/dev/null 2>&1 || return 0
    DISPLAY=$1 XAUTHORITY=$dir/auth xdotool getdisplaygeometry >/dev/null 2>&1
}

display=
for attempt in 1 2 3; do
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 +extension GLX -nolisten tcp -auth "$dir/auth" 3>"$dir/display" 2>"$dir/log" &
    server=$!
    i=0
    until grep -q . "$dir/display" 2>/dev/null; do
        if ! kill -0 "$server" 2>/dev/null || [ $i -gt 600 ]; then
            break
        fi
        i=$((i + 1))
        sleep 0.05
    done
    if grep -q . "$dir/display" 2>/dev/null; then
        display=:$(tr -d ' \n' <"$dir/display")
        xauth -q -f "$dir/auth" add "$display" . "$cookie" || exit 70
        answers "$display" && break
    fi
    echo "run-on-screen: the virtual screen ${display:-(no display)} did not answer (attempt $attempt):" >&2
    cat "$dir/log" >&2
    stop_server
    display=
done
[ -n "$display" ] || exit 70

DISPLAY=$display XAUTHORITY=$dir/auth "$@"
status=$?
if ! kill -0 "$server" 2>/dev/null; then
    echo "run-on-screen: the virtual screen $display ended before the command did:" >&2
    cat "$dir/log" >&2
fi
exit $status
