#!/usr/bin/env bash
# The standalone window through the View menu's scales 100% -> 110% -> 150% ->
# 100% on a 1600 x 1000 display (run under tools/xvfb-run.sh with that screen):
# after each change the editor keeps the size it had, scaled, as far as the
# display allows, and the whole window, its corner resizer included, stays on
# the display; back at 100% it has its opening size again. A screenshot of each
# scale goes to <folder>.
#
#   standalone_scale.sh <standalone program> <folder>
set -euo pipefail
program="$1"
shots="$2"
mkdir -p "$shots"
. "$(dirname "$0")/../../support/standalone_program.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

read -r screen_w screen_h < <(xdotool getdisplaygeometry)
main_window() { xdotool search --onlyvisible --name '^Orvane V$' 2>/dev/null | head -n 1; }
geometry() { # the main window's place and size into X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
}
menu_open() { xdotool search --onlyvisible --name '^menu$' >/dev/null 2>&1; }

write_settings_of_a_second_run "$home"
HOME="$home" "$program" >"$home/log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do [ -n "$(main_window)" ] && break; sleep 0.1; done
[ -n "$(main_window)" ] || { tail -n 20 "$home/log" >&2; fail "the program's window did not appear"; }
sleep 1
geometry
open_w=$WIDTH open_h=$HEIGHT
echo "opening size ${open_w}x${open_h} at $X,$Y"

# Chooses the View menu's Scale item $1 (0: 100% ... 4: 150%) at the current scale $2,
# with the keyboard: Next patch, Matrix View, Editor View, Appearance, Scale, its submenu.
choose_scale() {
    local item="$1" scale="$2" k
    geometry
    # "View" in the menu bar, below the title bar and the notice: (138, 71) at 100%.
    local vx vy
    vx=$(awk -v x="$X" -v s="$scale" 'BEGIN { printf "%d", x + 138 * s }')
    vy=$(awk -v y="$Y" -v s="$scale" 'BEGIN { printf "%d", y + 71 * s }')
    for k in 1 2 3 4 5; do
        xdotool mousemove "$vx" "$vy" click 1
        for _ in $(seq 1 30); do menu_open && break; sleep 0.1; done
        menu_open && break
    done
    menu_open || fail "the View menu did not open"
    sleep 0.3
    xdotool key Down Down Down Down Down Right
    sleep 0.3
    for ((k = 0; k < item; k++)); do xdotool key Down; done
    xdotool key Return
    sleep 1.5 # the scale applied and the window placed and painted
}

# The window on the display, whole: its corner resizer within reach.
check_on_display() {
    geometry
    echo "$1: ${WIDTH}x${HEIGHT} at $X,$Y"
    import -window root "$shots/standalone-scale-$1.png"
    ((X >= 0 && Y >= 0 && X + WIDTH <= screen_w && Y + HEIGHT <= screen_h)) ||
        fail "at $1 the window (${WIDTH}x${HEIGHT} at $X,$Y) runs off the ${screen_w}x${screen_h} display"
}
# The window $1 times its opening size, within two pixels of rounding.
check_scaled_size() {
    local want_w want_h
    want_w=$(awk -v w="$open_w" -v s="$1" 'BEGIN { printf "%d", w * s + 0.5 }')
    want_h=$(awk -v h="$open_h" -v s="$1" 'BEGIN { printf "%d", h * s + 0.5 }')
    ((WIDTH >= want_w - 2 && WIDTH <= want_w + 2 && HEIGHT >= want_h - 2 && HEIGHT <= want_h + 2)) ||
        fail "at $2 the window is ${WIDTH}x${HEIGHT}, not the opening size scaled (${want_w}x${want_h})"
}

choose_scale 1 1.0
check_on_display 110
check_scaled_size 1.1 110%
choose_scale 4 1.1
check_on_display 150
# Too large for the display at 150%: as large as the display lets it be.
((WIDTH > screen_w * 9 / 10 || HEIGHT > screen_h * 9 / 10)) || fail "at 150% the window shrank to ${WIDTH}x${HEIGHT}"
choose_scale 0 1.5
check_on_display 100
check_scaled_size 1.0 100%
echo "ok: the window keeps its size, scaled, and stays on the ${screen_w}x${screen_h} display at 110%, 150% and back at 100%"
