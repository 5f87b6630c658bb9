# Sourced by the end-to-end tooling: a Wine prefix that cannot reach the
# host's files. Books under test delete folders recursively; in an ordinary
# prefix the Windows user folders link into the real home folder and drive Z:
# maps the whole file system, so a faulty clean-up could delete real files.
#
# The sandbox lives in IC_SANDBOX_ROOT (a build folder): its own HOME, its
# own WINEPREFIX, every link from the prefix's user folders replaced by a
# plain folder, and no drive but C: (the prefix's own drive_c). Programs run
# in it only from C:, so everything they can name lies inside the prefix.
: "${IC_SANDBOX_ROOT:?set IC_SANDBOX_ROOT to the sandbox folder}"
IC_SANDBOX_ROOT=$(mkdir -p "$IC_SANDBOX_ROOT" && cd "$IC_SANDBOX_ROOT" && pwd)
export HOME="$IC_SANDBOX_ROOT/home"
export WINEPREFIX="$IC_SANDBOX_ROOT/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
# No Gecko or Mono installer prompts (there is no network), no menu entries
# written into the home folder.
export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d"
export IC_WINE
IC_WINE=/usr/lib/wine/wine64
[ -x "$IC_WINE" ] || IC_WINE=$(command -v wine64 || command -v wine)
export IC_WINESERVER
IC_WINESERVER=/usr/lib/wine/wineserver64
[ -x "$IC_WINESERVER" ] || IC_WINESERVER=/usr/lib/wine/wineserver
[ -x "$IC_WINESERVER" ] || IC_WINESERVER=$(command -v wineserver)

# Removes every way out of the prefix: links below drive_c/users become plain
# folders, every drive but C: goes, and so do the links of the ports that a
# file name can reach (COM1-9, LPT1-9). Then checks the result and fails
# loudly if anything still leads outside.
ic_sandbox_seal() {
  find "$WINEPREFIX/drive_c/users" -type l 2>/dev/null | while read -r link; do
    rm -f "$link" && mkdir -p "$link"
  done
  local dev
  for dev in "$WINEPREFIX"/dosdevices/?:* "$WINEPREFIX"/dosdevices/com[1-9] "$WINEPREFIX"/dosdevices/lpt[1-9]; do
    [ -e "$dev" ] || [ -L "$dev" ] || continue
    [ "$(basename "$dev")" = "c:" ] || rm -f "$dev"
  done
  ic_sandbox_check
}

# A file named like a port (COM1, lpt2.txt) opens that port. Wine gives each
# serial or parallel device of the host a port at start; with COM1-9 and
# LPT1-9 declared empty here they lead to no device, and a host device gets a
# number (COM10 on) that no file name reaches.
ic_sandbox_block_ports() {
  local reg="$WINEPREFIX/drive_c/ic-ports.reg" kind n
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for kind in COM LPT; do
      for n in 1 2 3 4 5 6 7 8 9; do printf '"%s%d"=""\r\n' "$kind" "$n"; done
    done
  } >"$reg"
  "$IC_WINE" regedit /s 'C:\ic-ports.reg' >/dev/null 2>&1
  rm -f "$reg"
  # The ports are made when the prefix's server starts.
  "$IC_WINESERVER" -k 2>/dev/null || true
  "$IC_WINESERVER" -w 2>/dev/null || true
}

# Fails unless C: is the only drive and it is the prefix's own drive_c (the
# ports COM10 and up, which Wine may add at start, are no drives and no file
# name reaches them), no port a file name reaches is there, and every link
# below drive_c stays inside drive_c (tests plant such links on purpose; none
# may lead out).
ic_sandbox_check() {
  local entries target
  entries=$(cd "$WINEPREFIX/dosdevices" && ls -A | grep -v -E '^(com|lpt)[1-9][0-9]+$' | tr '\n' ' ')
  if [ "$entries" != "c: " ]; then
    echo "wine-sandbox: unexpected DOS devices: $entries" >&2; return 1
  fi
  target=$(readlink "$WINEPREFIX/dosdevices/c:")
  if [ "$target" != "../drive_c" ]; then
    echo "wine-sandbox: C: points at $target" >&2; return 1
  fi
  local drive link resolved
  drive=$(cd "$WINEPREFIX/drive_c" && pwd -P)
  while IFS= read -r -d '' link; do
    resolved=$(realpath -m "$link")
    case "$resolved" in
      "$drive"|"$drive"/*) ;;
      *) echo "wine-sandbox: $link leads out of the prefix to $resolved" >&2; return 1 ;;
    esac
  done < <(find "$WINEPREFIX/drive_c" -type l -print0)
}

# Debian's Wine looks for its own fonts where the fonts-wine package does
# not put them; copied into the prefix's font folder they are found, and the
# frames that Wine draws get their caption-button glyphs (without them the
# buttons read "0 1 r"). Copies, not links: nothing below drive_c may lead out.
ic_sandbox_fonts() {
  [ -d /usr/share/wine/fonts ] || return 0
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -u /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
}

# Creates the prefix on first use (under a lock) and seals it; later calls
# only seal and check again.
ic_sandbox_init() {
  mkdir -p "$HOME"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ic-sandbox" ]; then
      rm -rf "$WINEPREFIX"
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$IC_WINE" wineboot -i >/dev/null 2>&1 || true
      "$IC_WINESERVER" -w 2>/dev/null || true
      ic_sandbox_seal || exit 1
      # Wine draws the window frames itself (caption, close box) because the
      # virtual display has no window manager.
      "$IC_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
      "$IC_WINESERVER" -w 2>/dev/null || true
      touch "$WINEPREFIX/.ic-sandbox"
    fi
    ic_sandbox_fonts
    if [ ! -f "$WINEPREFIX/.ic-sandbox-ports" ]; then
      ic_sandbox_block_ports
      touch "$WINEPREFIX/.ic-sandbox-ports"
    fi
    ic_sandbox_seal
  ) 9>"$IC_SANDBOX_ROOT/.lock"
}

# Runs a Windows program in the sandbox: ic_sandbox_wine PROGRAM ARGS...
ic_sandbox_wine() {
  ic_sandbox_check || return 1
  "$IC_WINE" "$@"
}

# Windows path of a file below drive_c: /…/prefix/drive_c/a/b -> C:\a\b
ic_sandbox_winpath() {
  local rel=${1#"$WINEPREFIX/drive_c"}
  [ "$rel" != "$1" ] || { echo "wine-sandbox: $1 is not inside the prefix's C: drive" >&2; return 1; }
  printf 'C:%s\n' "${rel//\//\\}"
}
