#!/usr/bin/env bash
# Builds the benchmark tree (Release), makes the synthetic designs when missing, and prints the
# figures of whole runs and of the kernels. Usage: bash bench/run.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
data=$root/bench/data
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnak-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# --- tools -----------------------------------------------------------------------------------
bash "$root/scripts/install-deps.sh" hyperfine time jq libbenchmark-dev >/dev/null

# --- build -----------------------------------------------------------------------------------
echo "building Release in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNAK_BENCH=ON -DBUILD_TESTING=OFF >"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target varnak varnak2merel make_panel kernels >>"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; exit 1; }
varnak=$build/varnak/varnak
extractor=$build/varnak2merel/varnak2merel

# --- designs ---------------------------------------------------------------------------------
# name haplotypes snps tags causals seed
designs=("compute 600 25000 5000 300 1" "input 5008 200000 20000 2000 1")
for design in "${designs[@]}"; do
  read -r name k snps tags causals seed <<<"$design"
  dir=$data/$name
  if [[ ! -s $dir/reference.hap || ! -s $dir/tags.txt || ! -s $dir/causal.txt || ! -s $dir/n.txt ]]; then
    echo "generating $dir (K=$k, $snps SNPs) ..."
    mkdir -p "$dir"
    "$build/bench/make_panel" "$dir" "$k" "$snps" "$tags" "$causals" "$seed"
  fi
done

echo "warming the page cache ..."
for design in "${designs[@]}"; do
  read -r name _ <<<"$design"
  cat "$data/$name"/* >/dev/null
done

# --- measuring helpers -----------------------------------------------------------------------
# Best wall time in seconds of 3 runs (after one warm-up), output discarded. Options before "--"
# go to hyperfine (e.g. -i for a run that is meant to fail).
best_of_3() {
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  local command
  command=$(printf '%q ' "$@")
  hyperfine -N --warmup 1 --runs 3 "${options[@]}" --export-json "$scratch/h.json" "$command" \
    >"$scratch/hyperfine.log" 2>&1 || { cat "$scratch/hyperfine.log" >&2; return 1; }
  jq '.results[0].min' "$scratch/h.json"
}

# Peak resident memory in MB of one run.
peak_mb() {
  /usr/bin/time -v "$@" >/dev/null 2>"$scratch/time.log" || { cat "$scratch/time.log" >&2; return 1; }
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$scratch/time.log"
}

row_format='%-8s %-14s %8s %11s %10s %11s %9s\n'
rows=()

# One varnak run: wall(T), wall(T=1), peak memory, microseconds per sample, ratio to cat.
measure_run() {
  local name=$1 window=$2 samplings=$3 cat_seconds=$4
  local dir=$data/$name
  local args=("$dir/reference.hap" "$dir/tags.txt" "$dir/causal.txt" "$dir/n.txt" 0.1 0.0001 "$window")
  local wall wall_one peak
  wall=$(best_of_3 -- "$varnak" "${args[@]}" "$samplings" 1)
  wall_one=$(best_of_3 -- "$varnak" "${args[@]}" 1 1)
  peak=$(peak_mb "$varnak" "${args[@]}" "$samplings" 1)
  rows+=("$(awk -v n="$name" -v w="$window" -v t="$samplings" -v a="$wall" -v b="$wall_one" -v p="$peak" \
    -v c="$cat_seconds" -v f="$row_format" 'BEGIN {
      printf f, n, "varnak W=" w, t, sprintf("%.1f ms", a * 1000), p " MB",
        sprintf("%.3f", (a - b) / (t - 1) * 1e6), sprintf("%.2f", a / c) }')")
}

# --- whole runs ------------------------------------------------------------------------------
echo "measuring whole runs ..."
design_format='%-8s %5s %8s %10s %10s %15s %10s\n'
design_rows=()
declare -A cat_time
for design in "${designs[@]}"; do
  read -r name _ <<<"$design"
  dir=$data/$name
  reference=$dir/reference.hap
  bytes=$(stat -c %s "$reference")
  haplotypes=$(head -n 1 "$reference" | wc -w)
  lines=$(wc -l <"$reference")
  cat_time[$name]=$(best_of_3 -- cat "$reference")
  # A causal file that does not exist: the run stops right after the reference and tag passes.
  validation=$(best_of_3 -i -- "$varnak" "$reference" "$dir/tags.txt" "$scratch/no-such-causal.txt" "$dir/n.txt" \
    0.1 0.0001 50 1 1)
  design_rows+=("$(awk -v n="$name" -v k="$haplotypes" -v s="$lines" -v b="$bytes" -v c="${cat_time[$name]}" \
    -v v="$validation" -v f="$design_format" 'BEGIN {
      printf f, n, k, s, sprintf("%.1f MB", b / 1e6), sprintf("%.1f ms", c * 1000),
        sprintf("%.1f ms", v * 1000), sprintf("%.2f GB/s", b / v / 1e9) }')")
done

measure_run compute 20 100000 "${cat_time[compute]}"
measure_run compute 50 100000 "${cat_time[compute]}"
measure_run input 50 10000 "${cat_time[input]}"

input=$data/input
extractor_args=("$input/reference.hap" "$input/tags.txt" "$scratch/tags.hap")
wall=$(best_of_3 -- "$extractor" "${extractor_args[@]}")
peak=$(peak_mb "$extractor" "${extractor_args[@]}")
rows+=("$(awk -v a="$wall" -v p="$peak" -v c="${cat_time[input]}" -v f="$row_format" 'BEGIN {
  printf f, "input", "varnak2merel", "-", sprintf("%.1f ms", a * 1000), p " MB", "-", sprintf("%.2f", a / c) }')")

# --- report ----------------------------------------------------------------------------------
echo
echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
echo
echo "designs (cat: cat reference.hap > /dev/null; validation: a run that stops after the reference and tag passes)"
printf "$design_format" design K SNPs file cat validation "validation/s"
printf '%s\n' "${design_rows[@]}"
echo
echo "runs (wall: best of 3; us/sample: (wall(T) - wall(T=1)) / (T - 1); wall/cat: against the design's cat)"
printf "$row_format" design run T wall "peak RSS" us/sample wall/cat
printf '%s\n' "${rows[@]}"
echo

kernels=$build/bench/kernels
kernel_options=(--benchmark_min_time=0.2 --benchmark_counters_tabular=true)
echo "kernels (file passes on the compute panel)"
VARNAK_BENCH_REFERENCE=$data/compute/reference.hap "$kernels" "${kernel_options[@]}" 2>&1 |
  grep -v -e '^\*\*\*WARNING' -e '^Run on' -e '^Load Average' -e '^[0-9]\{4\}-' -e '^Running '
echo
echo "kernels (file passes on the input panel)"
VARNAK_BENCH_REFERENCE=$data/input/reference.hap "$kernels" "${kernel_options[@]}" \
  --benchmark_filter='check_reference_file|forward_stream' 2>&1 |
  grep -v -e '^\*\*\*WARNING' -e '^Run on' -e '^Load Average' -e '^[0-9]\{4\}-' -e '^Running ' -e '^CPU Caches' -e '^  L[123]'
