#!/usr/bin/env bash
# Runs the icxml program itself (through the emulator in the cross build):
# exit statuses, diagnostics on standard error, and documents on standard
# output byte for byte. Usage: icxml_cli.sh [EMULATOR...] ICXML
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# expect STATUS STDOUT-FILE STDERR-FILE -- ARGS...: runs the tool, compares.
expect() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 4
  "$@" <"/dev/null" >"$dir/out" 2>"$dir/err"
  local status=$?
  # Wine adds its own chatter on standard error; only the tool's lines count,
  # and the Windows build ends them with a carriage return too.
  tr -d '\r' <"$dir/err" | grep -v -E '^(wine|[0-9a-f]{4}:(fixme|err|warn):)' >"$dir/err.tool" || :
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL: ${*: -3}: status $status, expected $want_status"; cat "$dir/err"; failures=$((failures + 1))
  fi
  if [ -n "$want_out" ] && ! cmp -s "$dir/out" "$want_out"; then
    echo "FAIL: ${*: -3}: standard output differs"; od -c "$dir/out" | head -20; failures=$((failures + 1))
  fi
  if [ -n "$want_err" ] && ! cmp -s "$dir/err.tool" "$want_err"; then
    echo "FAIL: ${*: -3}: standard error differs:"; cat "$dir/err.tool"; failures=$((failures + 1))
  fi
}

cd "$dir"
tool=("$@")
printf '<r a="1"><p>t &amp; u</p></r>' >ok.xml
printf '<a>\n<b>\n</c>\n' >bad.xml
printf '<a/>' >nodtd.xml
printf '<?xml version="1.0"?>\r\n<r a = "1">\r\n   <p>t &amp; u</p>\r\n</r>\r\n' >ok.formatted
: >empty
printf 'bad.xml:3: Start-tag name "b" does not match end-tag name "c"\n' >bad.err
printf 'nodtd.xml: [XML]: Document type declaration not found.\n' >nodtd.err

expect 0 "" empty -- "${tool[@]}" check ok.xml
expect 2 empty bad.err -- "${tool[@]}" check ok.xml bad.xml
expect 1 empty nodtd.err -- "${tool[@]}" validate nodtd.xml
expect 2 empty "" -- "${tool[@]}" check missing.xml
expect 0 ok.formatted empty -- "${tool[@]}" format ok.xml
expect 0 empty empty -- "${tool[@]}" format ok.xml -o out.xml
cmp -s out.xml ok.formatted || { echo "FAIL: format -o wrote other bytes"; failures=$((failures + 1)); }
expect 2 empty "" -- "${tool[@]}" frobnicate ok.xml
"${tool[@]}" --help 2>/dev/null | head -n 1 | grep -q '^Usage: icxml' || { echo "FAIL: --help"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "icxml program: all checks passed"
exit $((failures > 0))
