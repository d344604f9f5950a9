# Stage timing for the build and test scripts (sourced, not run).
#
#   stage <name> <command> [arguments...]   runs the command and records its wall time and the
#                                           processor time (user + system) of everything it ran
#
# On a loaded machine the processor time is the steadier figure: divided by the number of cores
# it estimates the wall time the stage would take on a quiet machine with that many cores.
#
# The outermost script that sources this file owns the record ($ORVANE_STAGE_LOG, shared by the
# scripts it starts) and prints the table of every stage when it exits, also after a failure.
if [ -z "${ORVANE_STAGE_LOG:-}" ]; then
    ORVANE_STAGE_LOG="$(mktemp)"
    export ORVANE_STAGE_LOG
    ORVANE_STAGE_START=$(date +%s.%N)
    _orvane_stage_table() {
        local rc=$?
        local total
        total=$(awk -v a="$ORVANE_STAGE_START" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
        echo
        echo "Stage times (seconds):                wall      cpu"
        awk -F'\t' '{ printf "  %-28s %6d s  %6d s  %s\n", $1, $2, $3, $4; cpu += $3 }
            END { printf "  %-28s %6s    %6d s\n", "(processor time, all stages)", "", cpu }' "$ORVANE_STAGE_LOG"
        printf '  %-28s %6d s  (%d min %02d s)\n' "total" "$total" $((total / 60)) $((total % 60))
        rm -f "$ORVANE_STAGE_LOG"
        return $rc
    }
    trap _orvane_stage_table EXIT
fi

# The user and system time of this shell's finished children, in seconds, into the variable
# named $1 (`times` runs in this shell: in a command substitution it would time the subshell).
_orvane_children_cpu() {
    local f
    f=$(mktemp)
    times >"$f"
    printf -v "$1" '%s' "$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$f")"
    rm -f "$f"
}

stage() {
    local name=$1
    shift
    local t0 c0 c1 rc=0
    t0=$(date +%s.%N)
    _orvane_children_cpu c0
    echo "=== $name"
    "$@" || rc=$?
    _orvane_children_cpu c1
    awk -v n="$name" -v a="$t0" -v b="$(date +%s.%N)" -v c="$c0" -v d="$c1" -v r="$rc" \
        'BEGIN { printf "%s\t%.0f\t%.0f\t%s\n", n, b - a, d - c, (r == 0 ? "" : "FAILED") }' >>"$ORVANE_STAGE_LOG"
    return $rc
}
