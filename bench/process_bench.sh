#!/usr/bin/env bash
# Whole-process comparison on the benchmark corpus: `icxml check` and
# `icxml validate` beside the peers, each peer parse in a process of its own
# (bench/peer_load), so every row pays for start-up, reading the file,
# building the tree, freeing it and exiting.
#
#   bash bench/process_bench.sh [CORPUS_DIR] [ROUNDS]
#
# CORPUS_DIR: every *.xml file directly inside it is measured (data, text,
# attrs, deep first). Without it, a 50 MB corpus is generated once into
# build/native-release/process-corpus-50mb with ../shared/bench/gen_corpus.py
# and reused afterwards. ROUNDS (default 5): timed rounds; each round runs
# every row once, in turn, so host noise hits all rows alike. One untimed
# round per file comes first (it fills the page cache and weeds out rows that
# fail on that file).
#
# For each row: median wall time, its range, throughput, and the peak
# resident memory of the process (GNU time's %M, the child's maximum RSS).
# Every process is pinned to CPU 1 when taskset can do so. One markdown table
# per file goes to standard output, followed by the ratios icxml check /
# pugixml (time), icxml validate / icxml check (time) and icxml / pugixml
# (peak memory).
#
# Binaries come from build/native-release (IC_BUILD_DIR names another build
# folder). Exit status: 0 when both icxml rows succeeded on every file, 1
# when one of them failed on some file (the table says which and why), 2 for
# a usage error or a missing binary. A peer that cannot read a file (libxml2
# stops at an element depth of 256, for instance) is reported in the table
# and does not fail the run.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
build=${IC_BUILD_DIR:-$root/build/native-release}
icxml=$build/tools/icxml/icxml
peer=$build/bench/peer_load
gen=$root/../shared/bench/gen_corpus.py
timer=/usr/bin/time

die() {
  echo "process_bench: $*" >&2
  exit 2
}

[[ $# -le 2 ]] || die "usage: bash bench/process_bench.sh [CORPUS_DIR] [ROUNDS]"
corpus=${1:-}
rounds=${2:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive whole number, not '$rounds'"

build_hint="build it with: cmake --preset native-release && cmake --build build/native-release"
[[ -x $icxml ]] || die "missing $icxml; $build_hint"
[[ -x $peer ]] || die "missing $peer; $build_hint"
[[ -x $timer ]] || die "missing $timer (GNU time, for peak memory); install the 'time' package"
peers=$("$peer" --peers) || die "$peer --peers failed"
for p in pugixml libxml2 libxml2-valid; do
  grep -qx "$p" <<<"$peers" ||
    die "$peer was built without $p (pkg-config did not find it); install its development package, then rebuild"
done

if [[ -z $corpus ]]; then
  corpus=$build/process-corpus-50mb
  if ! [[ -f $corpus/data.xml && -f $corpus/text.xml && -f $corpus/attrs.xml && -f $corpus/deep.xml ]]; then
    [[ -f $gen ]] || die "missing $gen to generate the corpus; name a CORPUS_DIR instead"
    echo "generating the 50 MB corpus into $corpus ..." >&2
    python3 "$gen" "$corpus" --mb 50 --only data,text,attrs,deep >&2 || die "corpus generation failed"
  fi
fi
[[ -d $corpus ]] || die "no corpus folder $corpus"

# Known files first, in a fixed order, then any other *.xml in name order.
files=()
for name in data text attrs deep; do
  [[ -f $corpus/$name.xml ]] && files+=("$corpus/$name.xml")
done
while IFS= read -r f; do
  case $(basename "$f") in data.xml | text.xml | attrs.xml | deep.xml) ;; *) files+=("$f") ;; esac
done < <(find "$corpus" -maxdepth 1 -type f -name '*.xml' | LC_ALL=C sort)
[[ ${#files[@]} -gt 0 ]] || die "no *.xml files in $corpus"

pin=()
pin_note="not pinned (taskset cannot use CPU 1)"
if command -v taskset >/dev/null 2>&1 && taskset -c 1 true 2>/dev/null; then
  pin=(taskset -c 1)
  pin_note="pinned to CPU 1"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The rows: label, accepted exit statuses, program and its first argument
# (the file follows).
labels=("icxml check" "icxml validate" "pugixml load" "libxml2 parse" "libxml2 validate")
accept=("0" "0 1" "0" "0" "0 1")
programs=("$icxml" "$icxml" "$peer" "$peer" "$peer")
verbs=(check validate pugixml libxml2 libxml2-valid)
nrows=${#labels[@]}

# run_once ROW FILE: one pinned run; sets run_us, run_kb and run_status, and
# leaves standard error in $tmp/err.
run_once() {
  local t0 t1
  now_us t0
  "${pin[@]}" "$timer" -f %M -o "$tmp/rss" "${programs[$1]}" "${verbs[$1]}" "$2" >/dev/null 2>"$tmp/err"
  run_status=$?
  now_us t1
  run_us=$((t1 - t0))
  run_kb=$(tail -n 1 "$tmp/rss")
}

accepted() {
  local s
  for s in ${accept[$1]}; do [[ $s == "$2" ]] && return 0; done
  return 1
}

# The floor every row stands on: an empty program started the same way.
floor=()
for ((r = 0; r < rounds; r++)); do
  now_us t0
  "${pin[@]}" "$timer" -f %M -o "$tmp/rss" true
  now_us t1
  floor+=($((t1 - t0)))
done
ratio() {  # NUMERATOR DENOMINATOR: the quotient, or n/a when either is missing
  if [[ -n $1 && -n $2 ]]; then awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; else echo "n/a"; fi
}

echo "# Whole-process runs: $rounds rounds, median wall time, $pin_note"
echo
echo "Process start-up floor (\`true\` started the same way): $(awk -v u="$(median "${floor[@]}")" 'BEGIN {printf "%.1f", u / 1000}') ms."
echo "icxml: \`$icxml\`; peers: \`$peer\`; corpus: \`$corpus\`."

icxml_failed=0
for file in "${files[@]}"; do
  size=$(stat -c %s "$file")
  failed=()
  for ((i = 0; i < nrows; i++)); do
    failed[i]=""
    run_once "$i" "$file"
    if ! accepted "$i" "$run_status"; then
      failed[i]="exit $run_status: $(grep -v '^\s*$' "$tmp/err" | head -n 1 | cut -c 1-160)"
      [[ $i -le 1 ]] && icxml_failed=1
    fi
  done

  declare -A times=() peaks=()
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < nrows; i++)); do
      [[ -n ${failed[i]} ]] && continue
      run_once "$i" "$file"
      if ! accepted "$i" "$run_status"; then
        failed[i]="exit $run_status in round $((r + 1)): $(grep -v '^\s*$' "$tmp/err" | head -n 1 | cut -c 1-160)"
        [[ $i -le 1 ]] && icxml_failed=1
        continue
      fi
      times[$i]+="$run_us "
      ((run_kb > ${peaks[$i]:-0})) && peaks[$i]=$run_kb
    done
  done

  echo
  echo "## $(basename "$file") ($(awk -v s="$size" 'BEGIN {printf "%.1f", s / 1e6}') MB)"
  echo
  echo "| run | median (ms) | range (ms) | MB/s | peak RSS (MB) | peak RSS / file size |"
  echo "|---|---:|---:|---:|---:|---:|"
  declare -A med=()
  notes=()
  for ((i = 0; i < nrows; i++)); do
    if [[ -n ${failed[i]} ]]; then
      echo "| ${labels[i]} | failed | | | | |"
      notes+=("${labels[i]} failed (${failed[i]//|/\\|})")
      continue
    fi
    # shellcheck disable=SC2086  # the list of times is meant to split
    read -r lo hi < <(printf '%s\n' ${times[$i]} | sort -n | sed -n '1p;$p' | paste -sd ' ')
    hi=${hi:-$lo}
    # shellcheck disable=SC2086
    med[$i]=$(median ${times[$i]})
    awk -v l="${labels[i]}" -v m="${med[$i]}" -v lo="$lo" -v hi="$hi" -v s="$size" -v kb="${peaks[$i]}" 'BEGIN {
      printf "| %s | %.1f | %.1f..%.1f | %.0f | %.1f | %.2f |\n", l, m / 1000, lo / 1000, hi / 1000, s / m, kb / 1024, kb * 1024 / s
    }'
  done

  echo
  echo "| ratio | value |"
  echo "|---|---:|"
  echo "| icxml check / pugixml (time) | $(ratio "${med[0]:-}" "${med[2]:-}") |"
  echo "| icxml validate / icxml check (time) | $(ratio "${med[1]:-}" "${med[0]:-}") |"
  echo "| icxml check / pugixml (peak RSS) | $(ratio "${peaks[0]:-}" "${peaks[2]:-}") |"
  echo "| icxml validate / pugixml (peak RSS) | $(ratio "${peaks[1]:-}" "${peaks[2]:-}") |"
  if ((${#notes[@]})); then
    echo
    printf -- '- %s\n' "${notes[@]}"
  fi
  unset times peaks med
done

if ((icxml_failed)); then
  echo "process_bench: icxml failed on at least one file (see the tables)" >&2
  exit 1
fi
