#!/usr/bin/env bash
# The standalone program's CPU share with its window open and idle, playing through a private
# JACK server (dummy driver, real-time pace) by way of ALSA's jack plug-in, on a private virtual
# display and with the software renderer. Two spans: the first factory patch with no note, then
# with a note held on the on-screen keyboard. For each: the share of one core of the whole
# process, of its message thread (the window's timers and paints) and the window's repaints per
# second as the X server reports them (XDamage). Outside CI; needs jackd2, libasound2-plugins,
# xvfb, xdotool, imagemagick and the X damage library (libxdamage-dev).
#
#   tools/standalone-idle-cpu.sh [build folder] [core] [seconds per span]
#
# The program runs pinned to `core` (default 2), so runs before and after a change compare.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
core="${2:-2}"
seconds="${3:-20}"
program="$build/app/OrvaneV_artefacts/Release/Standalone/Orvane V"
[ -x "$program" ] || { echo "no standalone program at $program: build first" >&2; exit 1; }
for tool in jackd Xvfb xdotool import cc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
ls /usr/lib/*/alsa-lib/libasound_module_pcm_jack.so >/dev/null 2>&1 ||
    { echo "missing: ALSA's jack plug-in (apt-get install libasound2-plugins)" >&2; exit 1; }

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config/orvanev"

# The X server's damage reports: each repainted rectangle of the window, counted.
cat > "$work/damage.c" <<'EOF'
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + 1e-9 * t.tv_nsec; }
int main(int argc, char** argv)
{
    Display* d = XOpenDisplay(NULL);
    int ev, er;
    if (argc < 3 || d == NULL || !XDamageQueryExtension(d, &ev, &er)) return 1;
    XDamageCreate(d, (Window) strtoul(argv[1], 0, 0), XDamageReportRawRectangles);
    // A new damage object reports the whole window once, painted or not: not a repaint.
    XSync(d, False);
    while (XPending(d))
    {
        XEvent e;
        XNextEvent(d, &e);
    }
    const double span = atof(argv[2]), end = now() + span;
    long rects = 0, pixels = 0;
    while (now() < end)
    {
        while (XPending(d))
        {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != ev + XDamageNotify) continue;
            const XRectangle a = ((XDamageNotifyEvent*) &e)->area;
            ++rects;
            pixels += (long) a.width * a.height;
            if (argc > 3) printf("  %dx%d+%d+%d\n", a.width, a.height, a.x, a.y);
        }
        fd_set f;
        FD_ZERO(&f);
        FD_SET(ConnectionNumber(d), &f);
        struct timeval tv = { 0, 20000 };
        select(ConnectionNumber(d) + 1, &f, 0, 0, &tv);
    }
    printf("%.1f repainted rectangles/s, %.0f pixels/s\n", rects / span, pixels / span);
    return 0;
}
EOF
cc -O1 -o "$work/damage" "$work/damage.c" -lX11 -lXdamage

# The program's output: a PCM that ALSA routes to JACK, listed under a name JUCE shows.
cat > "$HOME/.asoundrc" <<'EOF'
pcm.orvanejack {
    type jack
    playback_ports { 0 system:playback_1 1 system:playback_2 }
    hint { show on description "Orvane JACK" }
}
EOF
cat > "$HOME/.config/Orvane V.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Orvane JACK" audioInputDeviceName=""
                 audioDeviceRate="48000" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
EOF
cat > "$HOME/.config/orvanev/OrvaneV.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="UseSoftwareRenderer" val="1"/>
  <VALUE name="DidFirstRun" val="1"/>
</PROPERTIES>
EOF

cat > "$work/run.sh" <<EOF
#!/usr/bin/env bash
set -u
export JACK_DEFAULT_SERVER=orvaneidle\$\$
jackd -n "\$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
jack=\$!
sleep 2
taskset -c $core "$program" >"$work/program.log" 2>&1 &
prog=\$!
finish() { kill \$prog 2>/dev/null; sleep 1; kill -9 \$prog 2>/dev/null; kill \$jack 2>/dev/null; wait 2>/dev/null; }
trap finish EXIT
window=""
for _ in \$(seq 1 60); do
    window=\$(xdotool search --name "^Orvane V\\\$" 2>/dev/null | head -1)
    [ -n "\$window" ] && break
    sleep 0.5
done
[ -n "\$window" ] || { echo "no window" >&2; exit 1; }
sleep 5
ticks=\$(getconf CLK_TCK)
# Clock ticks (user + system) of the process and of its main (message) thread.
cputicks() { awk '{ print \$14 + \$15 }' "/proc/\$prog/stat"; }
mainticks() { awk '{ print \$14 + \$15 }' "/proc/\$prog/task/\$prog/stat"; }
span() {
    local p0 m0 t0 p1 m1 t1
    p0=\$(cputicks); m0=\$(mainticks); t0=\$(date +%s.%N)
    "$work/damage" \$window $seconds > "$work/damage.out"
    p1=\$(cputicks); m1=\$(mainticks); t1=\$(date +%s.%N)
    echo "\$1: process \$(echo "scale=2; 100 * (\$p1 - \$p0) / \$ticks / (\$t1 - \$t0)" | bc)% of a core," \
         "message thread \$(echo "scale=2; 100 * (\$m1 - \$m0) / \$ticks / (\$t1 - \$t0)" | bc)%;" \
         "\$(cat "$work/damage.out")"
}
span "no note  "
import -window \$window "$work/idle.png"
# A note on the on-screen keyboard, held: a white key near its lower edge.
eval \$(xdotool getwindowgeometry --shell \$window)
xdotool mousemove --window \$window 600 \$((HEIGHT - 12)) mousedown 1
sleep 2
span "held note"
import -window \$window "$work/held.png"
xdotool mouseup 1
grep -iE "error|fail" "$work/program.log" | head -5 || true
EOF
chmod +x "$work/run.sh"
"$root/tools/xvfb-run.sh" "$work/run.sh"
if [ -n "${KEEP_WORK:-}" ]; then echo "screenshots: $work/idle.png $work/held.png"; fi
