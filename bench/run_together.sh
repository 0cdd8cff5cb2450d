#!/bin/bash
# Several default kevra runs started together on one machine, once with the
# default thread plan (OMP_NUM_THREADS unset) and once with OMP_NUM_THREADS=1
# for every run, the two taken in turn (A B A B ...) so that the machine's
# drift touches both alike.  Per number of runs it prints the median wall
# time from the common start to the end of the last run for each, their
# ratio (default / one thread) and the median of the per-run ratios (each
# run against the run of the same place in the same repetition).  Then one
# run pinned to a single processor (taskset -c 0) with OMP_NUM_THREADS=8
# against the same with OMP_NUM_THREADS=1.  Every run must show exactly
# what the first one-thread run shows: standard output, standard error,
# exit status and every file, byte for byte; a row that does not says
# DIFFERENT and the script then exits with status 1.
#
# usage: bench/run_together.sh [build-dir] [repetitions] [run-counts] [example]
#        (defaults: ./build, 3 repetitions, run counts "1 2 4 8" (spaces or
#        commas), dodecanediol)
#   environment, used where the argument is not given:
#        REPS=3  COUNTS="1 2 4 8"  EXAMPLE=dodecanediol
#        KEVRA_ARGS="..."  options given to every kevra run (default: none)
#        QUICK=1           a short trial: 1 repetition, run counts "1 2" and,
#                          unless KEVRA_ARGS is set, "-time 5 -dump 0.5"
#   e.g. QUICK=1 bench/run_together.sh
#        bench/run_together.sh build 5 "1 8" benzyloxypentanol
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${QUICK:-0}" = 1 ]; then
    reps=${REPS:-1} counts=${COUNTS:-"1 2"} kevra_args=${KEVRA_ARGS-"-time 5 -dump 0.5"}
else
    reps=${REPS:-3} counts=${COUNTS:-"1 2 4 8"} kevra_args=${KEVRA_ARGS:-}
fi
build=${1:-"$here/build"}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "run_together.sh: no build directory $build" >&2; exit 2; }
reps=${2:-$reps}
counts=${3:-$counts}
name=${4:-${EXAMPLE:-dodecanediol}}
kevra="$build/bin/kevra"
[ -x "$kevra" ] || { echo "run_together.sh: $kevra not found" >&2; exit 2; }
[ -f "$here/examples/$name/solvent" ] && [ -f "$here/examples/$name/coord" ] ||
    { echo "run_together.sh: no example $name in $here/examples" >&2; exit 2; }
command -v taskset >/dev/null || { echo "run_together.sh: taskset (util-linux) is needed" >&2; exit 2; }
read -r -a counts <<<"${counts//,/ }"
read -r -a kargs <<<"$kevra_args"
for n in "$reps" "${counts[@]}"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "run_together.sh: not a positive count: $n" >&2; exit 2; }
done
[ ${#counts[@]} -gt 0 ] || { echo "run_together.sh: no run counts" >&2; exit 2; }

scratch=$(mktemp -d)
mkdir "$scratch/pids" "$scratch/times"
cleanup() {
    for f in "$scratch"/pids/*; do
        [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
    done
    wait
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

# Thread settings of the four configurations (env arguments) and the
# command put before kevra.
declare -A setting=([default]="-u OMP_NUM_THREADS" [one]="OMP_NUM_THREADS=1"
                    [pin8]="OMP_NUM_THREADS=8" [pin1]="OMP_NUM_THREADS=1")
declare -A prefix=([default]="" [one]="" [pin8]="taskset -c 0" [pin1]="taskset -c 0")

# batch CONFIG N REP: N runs started together, each in its own directory
# $scratch/CONFIG.N.REP.I; appends the wall time to the end of the last one
# to $scratch/CONFIG.N.all and each run's own to $scratch/times/CONFIG.N.REP.I.
batch() {
    local config=$1 n=$2 r=$3 i work start
    local -a env_args pre
    read -r -a env_args <<<"${setting[$config]}"
    read -r -a pre <<<"${prefix[$config]}"
    for ((i = 1; i <= n; i++)); do
        work="$scratch/$config.$n.$r.$i"
        mkdir "$work"
        cp "$here/examples/$name/solvent" "$here/examples/$name/coord" "$work/"
    done
    start=$(date +%s.%N)
    for ((i = 1; i <= n; i++)); do
        (
            id="$config.$n.$r.$i"
            cd "$scratch/$id"
            begin=$(date +%s.%N)
            env "${env_args[@]}" PATH="$build/bin:$PATH" "${pre[@]}" "$kevra" "${kargs[@]}" \
                </dev/null >stdout 2>stderr &
            echo $! >"$scratch/pids/$id"
            status=0
            wait $! || status=$?
            end=$(date +%s.%N)
            rm -f "$scratch/pids/$id"
            echo "$status" >status
            echo "$begin $end" >"$scratch/times/$id"
        ) &
    done
    wait
    cat "$scratch/times/$config.$n.$r".* |
        awk -v s="$start" '{ if ($2 > e) e = $2 } END { printf "%.3f\n", e - s }' >>"$scratch/$config.$n.all"
}

# row LABEL A B N: medians of configurations A and B with N runs, their
# ratio, the median per-run ratio and whether every output matches.
row() {
    local label=$1 a=$2 b=$3 n=$4 r i c wa wb same=identical
    wa=$(median <"$scratch/$a.$n.all")
    wb=$(median <"$scratch/$b.$n.all")
    for ((r = 1; r <= reps; r++)); do
        for ((i = 1; i <= n; i++)); do
            paste "$scratch/times/$a.$n.$r.$i" "$scratch/times/$b.$n.$r.$i" |
                awk '{ print ($2 - $1) / ($4 - $3) }'
            for c in "$a" "$b"; do
                diff -r "$reference" "$scratch/$c.$n.$r.$i" >/dev/null || same=DIFFERENT
            done
        done
    done >"$scratch/ratios"
    [ $same = identical ] || different=1
    printf '%-8s %12.2f %12.2f %8.3f %14.3f  %s\n' "$label" "$wa" "$wb" "$(ratio "$wa" "$wb")" \
        "$(median <"$scratch/ratios")" "$same"
}

for ((r = 1; r <= reps; r++)); do
    for n in "${counts[@]}"; do
        batch default "$n" "$r"
        batch one "$n" "$r"
    done
    batch pin8 1 "$r"
    batch pin1 1 "$r"
done
reference="$scratch/one.${counts[0]}.1.1"
if [ "$(cat "$reference/status")" != 0 ]; then
    echo "run_together.sh: kevra failed (status $(cat "$reference/status")); its standard error:" >&2
    cat "$reference/stderr" >&2
    exit 1
fi

atoms=$(head -1 "$here/examples/$name/solvent" | awk '{ print $1 }')
echo "$name ($atoms atoms), $reps repetitions, $(nproc) processors, kevra options: ${kevra_args:-none}"
echo "wall time (s) until the last of the runs started together ends, median"
printf '%-8s %12s %12s %8s %14s  %s\n' runs default "1 thread" ratio "per-run ratio" output
different=0
for n in "${counts[@]}"; do
    row "$n" default one "$n"
done
row pinned pin8 pin1 1
echo "pinned: one run under taskset -c 0, OMP_NUM_THREADS=8 against OMP_NUM_THREADS=1"
exit $different
