# Sourced by the Wine wrappers: one throw-away Wine prefix per build tree,
# never the user's own, with a HOME of its own so that the prefix's user
# folders cannot point into a real home folder.
IC_REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${IC_WINE_ROOT:=$IC_REPO_ROOT/build/wine}"
export WINEPREFIX="${WINEPREFIX:-$IC_WINE_ROOT/prefix}"
export WINEDEBUG=-all
export HOME="$IC_WINE_ROOT/home"
export WINEARCH=win64
IC_WINE=/usr/lib/wine/wine64
[ -x "$IC_WINE" ] || IC_WINE=$(command -v wine64 || command -v wine)

# Creates the prefix once (under a lock, since CTest runs tests in
# parallel) and replaces every link from the prefix's user folders to the
# outside world with a plain folder.
ic_wine_prefix() {
  mkdir -p "$HOME" "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ic-ready" ]; then
      # No Mono or Gecko download prompts: this machine has no network.
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$IC_WINE" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w 2>/dev/null || wineserver -w 2>/dev/null || true
      find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type l 2>/dev/null | while read -r link; do
        rm -f "$link" && mkdir -p "$link"
      done
      touch "$WINEPREFIX/.ic-ready"
    fi
  ) 9>"$(dirname "$WINEPREFIX")/.prefix.lock"
}
