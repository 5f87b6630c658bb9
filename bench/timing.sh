# Shared by the whole-process benchmark scripts (sourced, not run).

# now_us NAME: microseconds since the epoch into the variable NAME, read
# without starting a subshell.
now_us() {
  local t=${EPOCHREALTIME//[.,]/}
  printf -v "$1" '%d' "$((10#$t))"
}

# median VALUE...: the median of the numbers.
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
