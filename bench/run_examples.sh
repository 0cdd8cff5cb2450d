#!/bin/sh
# Runs a full default kevra on every example molecule in a scratch copy and
# reports wall time, peak memory and the number of conformers found.
#
# usage: bench/run_examples.sh [build-dir] [extra kevra options...]
#        (build-dir defaults to ./build; its bin/ must hold kevra)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
[ $# -gt 0 ] && shift
build=$(cd "$build" 2>/dev/null && pwd) || { echo "run_examples.sh: no build directory $build" >&2; exit 2; }
kevra="$build/bin/kevra"
[ -x "$kevra" ] || { echo "run_examples.sh: $kevra not found" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "run_examples.sh: /usr/bin/time is needed" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

printf '%-20s %6s %10s %12s %11s\n' molecule atoms "wall (s)" "peak (MiB)" conformers
for dir in "$here"/examples/*/; do
    name=$(basename "$dir")
    work="$scratch/$name"
    mkdir -p "$work"
    cp "$dir/solvent" "$dir/coord" "$work/"
    (cd "$work" && PATH="$build/bin:$PATH" /usr/bin/time -v "$kevra" "$@" \
        >kevra.out 2>time.txt) || { echo "$name: kevra failed, see $work" >&2; trap - EXIT; exit 1; }
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
           awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt" |
           awk '{ printf "%.1f", $1 / 1024 }')
    atoms=$(head -1 "$work/solvent" | awk '{ print $1 }')
    confs=$(grep -c ' dE (kcal):' "$work/kevra.out" || true)
    printf '%-20s %6s %10s %12s %11s\n' "$name" "$atoms" "$wall" "$peak" "$confs"
done
