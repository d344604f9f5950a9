# Sourced by the tests that drive the standalone program on a display: a fresh
# HOME for the program ($home), and on exit the program (its process id in
# $pid, when the test started it) ended and that HOME removed.
home="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT
# A command that fails outside a test of its own ends the run (set -e): say which.
set -E
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR

# Writes into the HOME $1 the settings of a program that has run before (no
# first-run dialog in front of the window) and draws in software (no OpenGL on
# a virtual display).
write_settings_of_a_second_run() {
    mkdir -p "$1/.config/orvanev"
    cat >"$1/.config/orvanev/OrvaneV.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="DidFirstRun" val="1"/>
  <VALUE name="UseSoftwareRenderer" val="1"/>
</PROPERTIES>
XML
}
