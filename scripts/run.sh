#!/usr/bin/env bash
# The main job: builds the tools and the Windows programs and says what was built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh
ic_install_deps
for preset in native-release windows; do
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" | tail -n 1
done
echo "Built:"
find build/native-release build/windows -maxdepth 3 -type f \( -name '*.exe' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -path '*/_googletest/*' ! -name '*.sh' | sort | sed 's/^/  /'
