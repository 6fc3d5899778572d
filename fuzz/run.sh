#!/bin/sh
# Runs the fuzz targets built in BUILD (configured with ZV_FUZZ=ON), each for
# SECONDS, with WORKERS processes a target, and tells for each how many
# inputs it ran, how fast, and whether anything broke. The corpora grow in
# BUILD/fuzz/corpus/ from one run to the next; an input that broke a target
# is kept in BUILD/fuzz/crashes/.
# With "smoke" instead of SECONDS, runs each target once over its seeds.
# Targets named after WORKERS are the only ones run.
# Usage: fuzz/run.sh BUILD SECONDS [WORKERS [TARGET...]]
#        fuzz/run.sh BUILD smoke
set -eu
# Absolute, as the targets work in a scratch directory of their own.
build=$(cd "$1" && pwd)
mode=$2
workers=${3:-1}
shift $(($# < 3 ? $# : 3))
targets=${*:-sitefiles sitetexts colors keydecode engine studypage picture channels isolation}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$build/fuzz

# shellcheck disable=SC2086
sh "$source_dir/fuzz/seeds.sh" "$source_dir" "$out/seeds" $targets
mkdir -p "$out/corpus" "$out/crashes"
export UBSAN_OPTIONS=print_stacktrace=1
# The targets' scratch directories, on a RAM disk where there is one; the
# processes a forking run stops leave theirs, so all go at the end.
scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
ZV_FUZZ_SCRATCH=$(mktemp -d "$scratch_parent/zvfuzz-run-XXXXXX")
export ZV_FUZZ_SCRATCH
trap 'rm -rf "$ZV_FUZZ_SCRATCH"' EXIT

# Site files may reach 64 KB, past 32 767 entries; a database 128 KB, past
# 32 767 rows of a table; no key takes more than a few bytes, and the
# engine's sites fewer than a hundred.
max_len() {
    case $1 in keydecode) echo 4096 ;; engine) echo 128 ;; channels) echo 131072 ;; *) echo 65536 ;; esac
}
# The engine's bytes are no text: it has no dictionary. The writers' names
# take the markup's characters.
dictionary() {
    case $1 in keydecode) echo keydecode.dict ;; engine) ;; studypage | picture) echo names.dict ;; channels | isolation) echo csv.dict ;; *) echo text.dict ;; esac
}

# Executions and seconds from a log: the final statistics of a single
# process, or the last status line of a forking one.
summary() {
    awk '/^stat::number_of_executed_units:/ { runs = $2 }
         /^Done [0-9]+ runs in/ { runs = $2; time = $5 }
         /^#[0-9]+: cov:/ { sub("#", "", $1); sub(":", "", $1); runs = $1;
                            for (i = 1; i < NF; i++) if ($i == "time:") { time = $(i + 1); sub("s", "", time) } }
         END { if (time == 0) time = 1; printf "%12d executions %8d exec/s", runs, runs / time }' "$1"
}

status=0
for target in $targets; do
    binary=$out/zendrovar_fuzz_$target
    log=$out/$target.log
    if [ "$mode" = smoke ]; then
        if "$binary" -max_len="$(max_len "$target")" "$out/seeds/$target"/* >"$log" 2>&1; then
            echo "fuzz smoke $target: every seed passes"
        else
            tail -n 40 "$log"
            echo "fuzz smoke $target: BROKEN (log: $log)"
            status=1
        fi
        continue
    fi
    mkdir -p "$out/corpus/$target"
    fork=""
    [ "$workers" -gt 1 ] && fork="-fork=$workers"
    dict=$(dictionary "$target")
    # Slow inputs (64 KB files) are run less often, so that the many small
    # ones keep the rate up.
    if "$binary" $fork -max_len="$(max_len "$target")" -max_total_time="$mode" \
        -entropic_scale_per_exec_time=1 -print_final_stats=1 \
        ${dict:+"-dict=$source_dir/fuzz/$dict"} \
        -artifact_prefix="$out/crashes/$target-" \
        "$out/corpus/$target" "$out/seeds/$target" >"$log" 2>&1; then
        result=passed
    else
        tail -n 40 "$log"
        result="BROKEN (log: $log)"
        status=1
    fi
    echo "fuzz $target: $(summary "$log") in ${mode}s on $workers core(s): $result"
done
exit $status
