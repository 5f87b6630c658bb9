#!/usr/bin/env bash
# Builds everything on both platforms and runs every test: the native build
# with the sanitizers, the Windows build under Wine. Exits non-zero on any
# failure. Ends with each platform's CTest summary. The native tests include
# the W3C conformance suite run with its pinned outcomes (conformance_suite).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh
ic_install_deps || { echo "dependency installation failed"; exit 2; }

build() {
  cmake --preset "$1" >"build-$1.log" 2>&1 && cmake --build --preset "$1" 2>&1 | tail -n 3
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || { echo "BUILD FAILED: $1"; cat "build-$1.log"; }
  return "$rc"
}
mkdir -p build
failed=0
for preset in native windows native-release; do
  build "$preset" || failed=1
done
rm -f build-*.log
[ "$failed" -eq 0 ] || exit 1

ic_virtual_display
summaries=()
passed=0; failures=0
for preset in native windows; do
  log="build/ctest-$preset.log"
  ctest --preset "$preset" 2>&1 | tee "$log"
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
  [ -n "$line" ] || line="no CTest summary (ctest did not run)"
  summaries+=("$preset: $line")
  total=$(echo "$line" | sed -nE 's/.*out of ([0-9]+).*/\1/p'); bad=$(echo "$line" | sed -nE 's/.* ([0-9]+) tests failed.*/\1/p')
  if [ -z "$total" ] || [ "${bad:-1}" -ne 0 ] || [ "$total" -eq 0 ]; then failed=1; fi
  passed=$((passed + ${total:-0} - ${bad:-0})); failures=$((failures + ${bad:-0}))
done
[ -n "${IC_XVFB_PID:-}" ] && kill "$IC_XVFB_PID" 2>/dev/null

echo
printf '%s\n' "${summaries[@]}"
echo "$passed passed, $failures failed"
exit "$failed"
