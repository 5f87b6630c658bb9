#!/usr/bin/env bash
# Runs one Windows executable under the build tree's Wine prefix. CTest uses
# it as the cross build's emulator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
ic_wine_prefix
# A test that fails is run once more by CTest (Wine now and then fails to
# start a process without a word); the exit code makes such a start visible.
rc=0
"$IC_WINE" "$@" || rc=$?
[ "$rc" -eq 0 ] || echo "wine-run: $(basename "$1") exited with code $rc" >&2
exit "$rc"
