# Shared by the end-to-end scripts of the standalone application (scripts/e2e-standalone*): a
# private dummy JACK server, a virtual display, the app under it and the mouse and screen helpers
# that drive it. The caller sets `out` (the output folder) and `probe` (tarnveil_jack_probe)
# before sourcing, and calls the cleanup trap's `stop_all` on exit. Ends only what it started.

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
e2e_started=${EPOCHREALTIME/./}
step() {
    local ms=$(((${EPOCHREALTIME/./} - e2e_started) / 1000))
    printf '[%3d.%03d s] %s\n' $((ms / 1000)) $((ms % 1000)) "$*"
}

stop() {
    local pid=$1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

jackd_pid="" xvfb_pid="" app_pid=""
stop_all() { stop "$app_pid"; stop "$xvfb_pid"; stop "$jackd_pid"; stop_pipewire; stop "$dbus_pid"; rm -rf "$e2e_runtime"; }

# The app keeps its one-instance lock in the user's runtime folder: a folder of this run's own,
# and a home of its own, keep it apart from a TARNVEIL the user runs and from other runs at once.
mkdir -p "$out/home"
export HOME="$out/home"
e2e_runtime=$(mktemp -d "${TMPDIR:-/tmp}/tarnveil-e2e-run.XXXXXX") || fail "cannot make a runtime folder"
export XDG_RUNTIME_DIR="$e2e_runtime"
# A named server of our own: the user's default server, if any, is never touched.
export JACK_DEFAULT_SERVER="tarnveil-e2e-$$"

# Starts the server; LOG is where its output goes. Skips the test when jackd cannot run here.
start_jackd() {
    local log=$1
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 200); do
        "$probe" ports >/dev/null 2>&1 && break
        kill -0 "$jackd_pid" 2>/dev/null || { jackd_pid=""; skip "jackd cannot run here (see $log)"; }
        sleep 0.1
    done
    "$probe" ports >/dev/null 2>&1 || skip "the JACK server $JACK_DEFAULT_SERVER did not come up (see $log)"
    step "JACK server $JACK_DEFAULT_SERVER up (dummy, 48000 Hz, 256 frames)"
}

# Ends the server the way a crash or `kill -9` would: no goodbye to its clients.
kill_jackd() {
    kill -9 "$jackd_pid" 2>/dev/null
    wait "$jackd_pid" 2>/dev/null
    jackd_pid=""
}

start_xvfb() {
    # -noreset keeps the atoms interned below alive while no client is connected.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$out/display" >"$out/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$out/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { xvfb_pid=""; skip "Xvfb cannot run here (see $out/xvfb.log)"; }
        sleep 0.1
    done
    [ -s "$out/display" ] || skip "Xvfb did not report a display"
    export DISPLAY=":$(head -n 1 "$out/display")"
    "$closer" prepare || skip "cannot talk to Xvfb on $DISPLAY"
    step "Xvfb on $DISPLAY (1280 x 800)"
}

# Starts the app with its terminal output in LOG and waits for its window: sets wid, X, Y,
# WIDTH and HEIGHT.
X="" Y="" WIDTH="" HEIGHT="" wid=""
launch_app() {
    local log=$1
    shift
    # Any further words come first: a launcher such as pw-jack.
    "$@" "$app" >"$log" 2>&1 &
    app_pid=$!
    # The framework may replace the window's native peer while it builds the window (the native
    # title bar does), so only the mapped window counts.
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^TARNVEIL$' | head -n 1)
    [ -n "$wid" ] || fail "no TARNVEIL window within 60 s (see $log)"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ -n "$X" ] || fail "cannot read the geometry of window $wid"
    # On a loaded machine the window can be found before the framework has sized and placed it
    # (128 x 128 at the origin): its geometry is read again until it is laid out.
    for _ in $(seq 100); do
        [ "$WIDTH" -gt 128 ] && break
        sleep 0.1
        wid=$(xdotool search --onlyvisible --name '^TARNVEIL$' | tail -n 1)
        eval "$(xdotool getwindowgeometry --shell "$wid")"
    done
    step "window $wid at $X,$Y, $WIDTH x $HEIGHT"
    # The pointer starts in the middle of the screen, over a knob whose tooltip would cover the panel.
    xdotool mousemove 0 0
}

# The top bar's buttons sit 14 px from the right edge and 5 px from the top, 36 px tall: the main
# button is the rightmost, 155 px wide; the setup button is 8 px to its left, 125 px wide.
click() {
    xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
}
click_monitor() { click "$((WIDTH - 14 - 155 / 2))" 23; }

shot() {
    if [ -x /usr/bin/import ]; then
        /usr/bin/import -window root "$out/$1.png" && step "screenshot $out/$1.png"
    fi
}

# Whether the main button is drawn enabled: its face is 0xfff1e5d8 when enabled and at half
# opacity over the dark bar when not. Read left of its text, with the pointer away so no hover
# shade is drawn. Prints "enabled" or "disabled".
monitor_state() {
    local pixel red
    pixel=$(/usr/bin/import -window root -crop "1x1+$((X + WIDTH - 14 - 155 + 10))+$((Y + 23))" -depth 8 txt:- | tail -n 1)
    red=$(sed -n 's/^[^(]*(\([0-9]*\).*/\1/p' <<<"$pixel")
    [ -n "$red" ] || fail "cannot read the main button's pixel ($pixel)"
    if [ "$red" -gt 200 ]; then echo enabled; else echo disabled; fi
}

# Waits up to SECONDS for the main button to be drawn in STATE (enabled or disabled): the app
# repaints a moment after it changes.
wait_monitor() {
    local state=$1 seconds=$2
    xdotool mousemove 0 0
    for _ in $(seq $((seconds * 4))); do
        [ "$(monitor_state)" = "$state" ] && return 0
        sleep 0.25
    done
    return 1
}

# Waits up to SECONDS for the app's log to hold a line matching PATTERN (grep -E).
wait_for_line() {
    local log=$1 pattern=$2 seconds=$3
    for _ in $(seq $((seconds * 10))); do
        grep -qE "$pattern" "$log" && return 0
        sleep 0.1
    done
    return 1
}

tarnveil_ports() { "$probe" ports | grep -c '^TARNVEIL' || true; }

# A PipeWire desktop without a sound card, in this run's own runtime folder and session bus:
# pipewire, wireplumber and pipewire-pulse, a null sink "Speakers" (its monitor ports carry what
# it plays) and a virtual mono source "Guitar-Interface", both the defaults. Skips the test when
# PipeWire cannot run here. The JACK clients of the run (the probe) reach it through pw-jack.
dbus_pid="" pipewire_pids=()
pw_route="Guitar-Interface:input_MONO,Speakers:monitor_FL,Speakers:monitor_FR"
start_pipewire() {
    local log=$1
    if [ -z "$dbus_pid" ]; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
        dbus_pid=$(dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --print-pid) \
            || skip "dbus-daemon cannot run here"
    fi
    export PIPEWIRE_LOG_SYSTEMD=false
    pipewire >>"$log" 2>&1 &
    pipewire_pids=($!)
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || skip "PipeWire did not come up (see $log)"
    wireplumber >>"$log" 2>&1 &
    pipewire_pids+=($!)
    # The server and pactl (libpulse) both make this folder when it is missing; made here, neither
    # can find it half-made by the other (the server then refuses to start).
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
    pipewire-pulse >>"$log" 2>&1 &
    pipewire_pids+=($!)
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers >/dev/null \
        || fail "cannot make the null sink (see $log)"
    pactl load-module module-null-sink sink_name=guitar media.class=Audio/Source/Virtual channel_map=mono \
        sink_properties=device.description=Guitar-Interface >/dev/null || fail "cannot make the virtual source"
    # The new devices reach the server's defaults a moment later on a loaded machine.
    for _ in $(seq 50); do
        pactl set-default-sink speakers 2>/dev/null && pactl set-default-source guitar 2>/dev/null && break
        sleep 0.1
    done
    pactl set-default-sink speakers && pactl set-default-source guitar || fail "cannot set the default devices"
    for _ in $(seq 100); do pw-jack "$probe" ports 2>/dev/null | grep -q '^Guitar-Interface:input_MONO' && break; sleep 0.1; done
    pw-jack "$probe" ports 2>/dev/null | grep -q '^Guitar-Interface:input_MONO' \
        || fail "the virtual source did not appear to JACK clients (see $log)"
    step "PipeWire up: pids ${pipewire_pids[*]}, \"Speakers\" and \"Guitar-Interface\""
}
# Ends the server the way a crash or an update does: no goodbye to its clients.
stop_pipewire() {
    local pid
    for pid in "${pipewire_pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    for pid in "${pipewire_pids[@]}"; do wait "$pid" 2>/dev/null; done
    pipewire_pids=()
}

# CPU seconds (user and system) and resident kilobytes of a process.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
