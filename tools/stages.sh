# Stage timing for the build and test scripts (sourced, not run).
#
#   stage <name> <command> [arguments...]   runs the command and records its wall time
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
        echo "Stage times (wall clock, seconds):"
        awk -F'\t' '{ printf "  %-28s %6d s  %s\n", $1, $2, $3 }' "$ORVANE_STAGE_LOG"
        printf '  %-28s %6d s  (%d min %02d s)\n' "total" "$total" $((total / 60)) $((total % 60))
        rm -f "$ORVANE_STAGE_LOG"
        return $rc
    }
    trap _orvane_stage_table EXIT
fi

stage() {
    local name=$1
    shift
    local t0 rc=0
    t0=$(date +%s.%N)
    echo "=== $name"
    "$@" || rc=$?
    awk -v n="$name" -v a="$t0" -v b="$(date +%s.%N)" -v r="$rc" \
        'BEGIN { printf "%s\t%.0f\t%s\n", n, b - a, (r == 0 ? "" : "FAILED") }' >>"$ORVANE_STAGE_LOG"
    return $rc
}
