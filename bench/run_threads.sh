#!/bin/bash
# Default kevra runs with all threads, with 2 and with 1 (OMP_NUM_THREADS),
# taken in turn so that the machine's drift touches each alike; prints the
# median wall time of each and its ratio to the one-thread run, and checks
# that every run shows exactly what the one-thread run shows: standard
# output, standard error, exit status and every file, byte for byte.  Then
# the dynamics' microseconds per step from bench_threads.
#
# usage: bench/run_threads.sh [build-dir] [runs] [example...]
#        (defaults: ./build, 3 runs, benzyloxypentanol and dodecanediol)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
examples=("$@")
[ ${#examples[@]} -gt 0 ] || examples=(benzyloxypentanol dodecanediol)
kevra="$build/bin/kevra"
[ -x "$kevra" ] || { echo "run_threads.sh: $kevra not found" >&2; exit 2; }
all=$(nproc)
configs=("$all" 2 1)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-20s %6s %8s %12s %8s  %s\n' molecule atoms threads "wall (s)" ratio output
for name in "${examples[@]}"; do
    atoms=$(head -1 "$here/examples/$name/solvent" | awk '{ print $1 }')
    for ((r = 1; r <= runs; r++)); do
        for t in "${configs[@]}"; do
            work="$scratch/$name.$t.$r"
            mkdir -p "$work"
            cp "$here/examples/$name/solvent" "$here/examples/$name/coord" "$work/"
            start=$(date +%s.%N)
            status=0
            (cd "$work" && OMP_NUM_THREADS=$t PATH="$build/bin:$PATH" "$kevra" >stdout 2>stderr) || status=$?
            end=$(date +%s.%N)
            echo "$status" >"$work/status"
            awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >>"$scratch/$name.$t.times"
        done
    done
    serial=$(median <"$scratch/$name.1.times")
    for t in "${configs[@]}"; do
        same=identical
        for ((r = 1; r <= runs; r++)); do
            diff -r "$scratch/$name.1.1" "$scratch/$name.$t.$r" >/dev/null || same=DIFFERENT
        done
        wall=$(median <"$scratch/$name.$t.times")
        printf '%-20s %6s %8s %12.2f %8.3f  %s\n' "$name" "$atoms" "$t" "$wall" \
            "$(awk -v a="$wall" -v b="$serial" 'BEGIN { print a / b }')" "$same"
    done
done

if [ -x "$build/bin/bench_threads" ]; then
    echo
    "$build/bin/bench_threads" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        2>/dev/null | grep -E '^Benchmark|_median'
fi
