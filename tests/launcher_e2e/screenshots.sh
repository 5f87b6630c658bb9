#!/usr/bin/env bash
# Takes one screenshot of the progress dialog and one of the launcher window
# under a virtual display, for a check by eye (not run by CI).
#
#   tests/launcher_e2e/screenshots.sh WINDOWS_BUILD_DIR [OUT_DIR]
#
# The book (2,000 small pages and an HTML main file, written by bookwriter.py)
# runs in a sealed Wine prefix of its own below the build folder.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:?usage: screenshots.sh WINDOWS_BUILD_DIR [OUT_DIR]}" && pwd)
OUT=$(mkdir -p "${2:-$BUILD/screenshots}" && cd "${2:-$BUILD/screenshots}" && pwd)

export IC_SANDBOX_ROOT="$BUILD/wine-shots"
source "$REPO/scripts/wine-sandbox.sh"
ic_sandbox_init

Xvfb :181 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; "$IC_WINESERVER" -k 2>/dev/null || true' EXIT
export DISPLAY=:181
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

WORK="$WINEPREFIX/drive_c/shots"
rm -rf "$WORK" && mkdir -p "$WORK/src/pages"
for i in $(seq 1 2000); do head -c 4096 /dev/urandom >"$WORK/src/pages/p$i.bin"; done
printf '<html><body><h1>Screenshot</h1></body></html>' >"$WORK/src/index.html"
python3 "$HERE/bookwriter.py" "$BUILD/launcher/win32/launcher.exe" "$WORK/src" index.html "$WORK/book.exe"
cp "$BUILD/tests/launcher_e2e/e2e_helper.exe" "$WORK/"

cd "$WINEPREFIX/drive_c"
LOG="$WORK/run.log"
WINEDEBUG=-all,+debugstr ic_sandbox_wine 'C:\shots\book.exe' 2>"$LOG" &
BOOK=$!
for _ in $(seq 600); do grep -q 'Mendrako Solen: extracting' "$LOG" && break; sleep 0.05; done
sleep 0.3
import -window root "$OUT/progress.png"
for _ in $(seq 600); do grep -q 'Mendrako Solen: display route' "$LOG" && break; sleep 0.1; done
sleep 2
import -window root "$OUT/window.png"
ic_sandbox_wine 'C:\shots\e2e_helper.exe' close 30000 'C:\shots\window.txt' >/dev/null 2>&1 || true
wait "$BOOK" || true
echo "Screenshots: $OUT/progress.png $OUT/window.png"
