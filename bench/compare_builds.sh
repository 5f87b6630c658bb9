#!/usr/bin/env bash
# Whole-process comparison of two versions of icxml that sees past where the
# code happens to lie in memory. Moving unchanged code to other addresses
# moves the time of a run by a few percent, as much as many a change does;
# so each version is built three times with different code alignments, and
# a version's figure is the mean of its three medians.
#
#   bash bench/compare_builds.sh BASE [ROUNDS] [FILE...]
#
# BASE: a commit (any revision git names). It is compared with the working
# tree, uncommitted changes included. ROUNDS (default 7): timed rounds; each
# round runs all six binaries once, in turn, on one file and command, pinned
# to CPU 1 when taskset can do so. FILE: the documents to read (default:
# data.xml, text.xml and attrs.xml of the corpus bench/process_bench.sh
# makes). Each file is read with `icxml check` and `icxml validate`.
#
# The builds are optimised ones without the training profile of the
# native-release build: a profile per version would add the differences of
# two training runs to those of the code.
#
# The builds go to build/compare (the base's sources to a worktree there);
# later runs reuse them and rebuild only what changed. Standard output: one
# markdown table per command and file, then the ratio new / base.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
out=$root/build/compare

die() {
  echo "compare_builds: $*" >&2
  exit 2
}

[[ $# -ge 1 ]] || die "usage: bash bench/compare_builds.sh BASE [ROUNDS] [FILE...]"
base=$1
rounds=${2:-7}
shift $(($# >= 2 ? 2 : 1))
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive whole number, not '$rounds'"
baseRev=$(git -C "$root" rev-parse --verify --quiet "$base^{commit}") || die "no commit '$base'"

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  corpus=$root/build/native-release/process-corpus-50mb
  [[ -f $corpus/data.xml ]] || die "no corpus in $corpus; run bench/process_bench.sh once, or name the files"
  files=("$corpus/data.xml" "$corpus/text.xml" "$corpus/attrs.xml")
fi
for f in "${files[@]}"; do [[ -f $f ]] || die "no file $f"; done

pin=()
if command -v taskset >/dev/null 2>&1 && taskset -c 1 true 2>/dev/null; then pin=(taskset -c 1); fi

# The three layouts: the compiler's own alignment, and functions aligned to
# 32 and to 64 bytes.
layouts=(default align32 align64)
flagsOf() {
  case $1 in
    default) echo "" ;;
    align32) echo "-falign-functions=32" ;;
    align64) echo "-falign-functions=64 -falign-loops=16" ;;
  esac
}

# build SIDE SOURCE: the three builds of one version.
build() {
  local side=$1 src=$2 layout dir
  for layout in "${layouts[@]}"; do
    dir=$out/$side-$layout
    if [[ ! -f $dir/build.ninja ]]; then
      cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
        -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DIC_BUILD_TESTS=OFF -DIC_BUILD_BENCH=OFF \
        "-DCMAKE_CXX_FLAGS=$(flagsOf "$layout")" >"$dir.log" 2>&1 || die "configuring $dir failed (see $dir.log)"
    fi
    cmake --build "$dir" --target icxml_cli >>"$dir.log" 2>&1 || die "building $dir failed (see $dir.log)"
  done
}

mkdir -p "$out"
worktree=$out/base-src
if [[ -d $worktree ]]; then
  git -C "$worktree" checkout --quiet --detach "$baseRev" || die "cannot check out $base in $worktree"
else
  # A worktree whose folder went with build/ is still registered until pruned.
  git -C "$root" worktree prune
  git -C "$root" worktree add --quiet --detach "$worktree" "$baseRev" || die "cannot make a worktree for $base"
fi
echo "building $base and the working tree, three layouts each ..." >&2
build base "$worktree"
build new "$root"

binaries=()
for layout in "${layouts[@]}"; do binaries+=("$out/base-$layout/tools/icxml/icxml" "$out/new-$layout/tools/icxml/icxml"); done


echo "# Base $base ($(git -C "$root" rev-parse --short "$baseRev")) against the working tree: $rounds rounds, median wall time (ms)"
for file in "${files[@]}"; do
  for verb in check validate; do
    declare -A times=()
    for ((r = 0; r < rounds; r++)); do
      for i in "${!binaries[@]}"; do
        now_us t0
        "${pin[@]}" "${binaries[$i]}" "$verb" "$file" >/dev/null 2>&1
        status=$?
        now_us t1
        # validate exits 1 for a document with findings; anything else failed.
        [[ $status -eq 0 || ($verb == validate && $status -eq 1) ]] || die "${binaries[$i]} $verb $file exited $status"
        times[$i]+="$((t1 - t0)) "
      done
    done
    echo
    echo "## $verb $(basename "$file")"
    echo
    echo "| layout | base | new |"
    echo "|---|---:|---:|"
    sumBase=0 sumNew=0
    for l in "${!layouts[@]}"; do
      # shellcheck disable=SC2086
      mb=$(median ${times[$((2 * l))]}) mn=$(median ${times[$((2 * l + 1))]})
      sumBase=$(awk -v a="$sumBase" -v b="$mb" 'BEGIN {print a + b}')
      sumNew=$(awk -v a="$sumNew" -v b="$mn" 'BEGIN {print a + b}')
      awk -v n="${layouts[$l]}" -v a="$mb" -v b="$mn" 'BEGIN {printf "| %s | %.1f | %.1f |\n", n, a / 1000, b / 1000}'
    done
    awk -v a="$sumBase" -v b="$sumNew" -v k="${#layouts[@]}" \
      'BEGIN {printf "| mean | %.1f | %.1f |\n\nnew / base: %.3f\n", a / k / 1000, b / k / 1000, b / a}'
    unset times
  done
done
