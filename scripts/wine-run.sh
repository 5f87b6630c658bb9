#!/usr/bin/env bash
# Runs one Windows executable under the build tree's Wine prefix. CTest uses
# it as the cross build's emulator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
ic_wine_prefix
exec "$IC_WINE" "$@"
