#!/usr/bin/env bash
# The main job: builds the tools (native-release) and the Windows programs,
# builds the sample book in samples/ with bookpack, starts it under Wine and
# prints where it extracted the book and which route it took.
#
# The book runs in the sealed Wine prefix of scripts/wine-sandbox.sh (no drive
# but C:, no links to the home folder), in build/wine-run. Without a DISPLAY
# it gets a virtual one (Xvfb); there nobody can close the launcher window,
# so the script takes a screenshot of it and closes it itself after a few
# seconds. With a real display the reader closes it.
#
# Build folders: IC_RUN_NATIVE_DIR (default build/native-release) and
# IC_RUN_WINDOWS_DIR (default build/windows).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
REPO=$(pwd)
source scripts/deps.sh
ic_install_deps

NATIVE_DIR=${IC_RUN_NATIVE_DIR:-build/native-release}
WINDOWS_DIR=${IC_RUN_WINDOWS_DIR:-build/windows}
cmake --preset native-release -B "$NATIVE_DIR" >/dev/null
cmake --build "$NATIVE_DIR" --target bookpack | tail -n 1
cmake --preset windows -B "$WINDOWS_DIR" >/dev/null
cmake --build "$WINDOWS_DIR" --target launcher_exe e2e_helper | tail -n 1

BOOKPACK="$NATIVE_DIR/tools/bookpack/bookpack"
STUB="$WINDOWS_DIR/launcher/win32/launcher.exe"
HELPER="$WINDOWS_DIR/tests/launcher_e2e/e2e_helper.exe"
echo "Launcher stub: $STUB ($(stat -c %s "$STUB") bytes)"

export IC_SANDBOX_ROOT="$REPO/build/wine-run"
source scripts/wine-sandbox.sh
ic_sandbox_init
BOOKS="$WINEPREFIX/drive_c/books"
mkdir -p "$BOOKS"
BOOK="$BOOKS/sample.exe"
"$BOOKPACK" --main index.html --stub "$STUB" samples -o "$BOOK"
cp "$HELPER" "$BOOKS/e2e_helper.exe"
echo "Sample book: $BOOK ($(stat -c %s "$BOOK") bytes)"

VIRTUAL=0
if [ -z "${DISPLAY:-}" ]; then
  ic_virtual_display
  VIRTUAL=1
  echo "No display: running on the virtual display $DISPLAY"
fi

LOG="$IC_SANDBOX_ROOT/sample-run.log"
: >"$LOG"  # emptied before the start, so that no milestone of an earlier run is read
cd "$WINEPREFIX/drive_c"
WINEDEBUG=-all,+debugstr ic_sandbox_wine 'C:\books\sample.exe' 2>"$LOG" &
LAUNCHER=$!
if [ "$VIRTUAL" = 1 ]; then
  # Nobody can press OK on a virtual display: a report of an exception is
  # answered by the helper.
  ic_sandbox_wine 'C:\books\e2e_helper.exe' dismiss 3600000 'C:\books\report.txt' >/dev/null 2>&1 &
  DISMISSER=$!
fi

# The launcher's milestones on the debug output: "Mendrako Solen: <text>".
milestones() { sed -n 's/.*OutputDebugStringA "Mendrako Solen: \(.*\)\\n"$/\1/p' "$LOG" | sed 's/\\\\/\\/g'; }
wait_for() {  # wait_for PATTERN SECONDS
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    milestones | grep "$1" >/dev/null && return 0
    kill -0 "$LAUNCHER" 2>/dev/null || { milestones | grep "$1" >/dev/null; return; }
    sleep 0.1
  done
  return 1
}

if wait_for '^book folder ' 60; then
  folder=$(milestones | sed -n "s/^book folder //p" | sed -n 1p)
  host="$WINEPREFIX/drive_c/$(echo "${folder#C:\\}" | tr '\\' '/')"
  echo "Extracted to: $folder"
  echo "         (on this machine: $host)"
fi
if wait_for 'route \|^finished ' 60; then
  route=$(milestones | grep "route \|^finished " | sed -n 1p || true)
  echo "Route: $route"
fi
# Debian's Wine comes without the HTML engine that the browser
# control draws with, so the window opens but stays white; say so before a
# newcomer takes the book for broken.
if milestones | grep "^display route " >/dev/null &&
  ! ls -d /usr/share/wine/gecko "$WINEPREFIX"/drive_c/windows/system32/gecko >/dev/null 2>&1; then
  echo "The window is blank because Debian's Wine has no HTML engine; the book's files are in ${host:-the folder above} while the window is open."
fi
if [ "$VIRTUAL" = 1 ] && milestones | grep "^display route " >/dev/null; then
  sleep 3
  import -window root "$IC_SANDBOX_ROOT/sample-window.png" 2>/dev/null &&
    echo "Screenshot of the launcher window: $IC_SANDBOX_ROOT/sample-window.png"
  echo "Closing the launcher window (no one can on a virtual display)"
  ic_sandbox_wine 'C:\books\e2e_helper.exe' close 30000 'C:\books\window.txt' >/dev/null 2>&1 || true
elif milestones | grep "^display route " >/dev/null; then
  echo "Close the launcher window to end the book."
fi
rc=0
wait "$LAUNCHER" || rc=$?
final=$(milestones | sed -n 's/^finished //p')
failure=$(milestones | sed -n 's/^exception //p')
[ -z "$failure" ] || echo "The launcher reported: $failure"
echo "Finished: ${final:-no final milestone (exit code $rc)}"
if [ -n "${host:-}" ]; then
  if [ -d "$host" ]; then echo "Book folder afterwards: kept"; else echo "Book folder afterwards: deleted"; fi
fi
[ -n "${DISMISSER:-}" ] && kill "$DISMISSER" 2>/dev/null
"$IC_WINESERVER" -k 2>/dev/null || true
[ -n "${IC_XVFB_PID:-}" ] && kill "$IC_XVFB_PID" 2>/dev/null
exit "$rc"
