#!/usr/bin/env bash
# Runs the icxml program itself (through the emulator in the cross build):
# exit statuses, diagnostics on standard error, and documents on standard
# output byte for byte. Usage: icxml_cli.sh [EMULATOR...] ICXML
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# expect STATUS STDOUT-FILE STDERR-FILE -- ARGS...: runs the tool with
# standard input from $input, compares.
input=/dev/null
expect() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 4
  "$@" <"$input" >"$dir/out" 2>"$dir/err"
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
printf 'icxml: cannot open missing.xml: No such file or directory\n' >missing.err
printf -- '-:3: Start-tag name "b" does not match end-tag name "c"\n' >stdin-bad.err

expect 0 "" empty -- "${tool[@]}" check ok.xml
expect 2 empty bad.err -- "${tool[@]}" check ok.xml bad.xml
expect 1 empty nodtd.err -- "${tool[@]}" validate nodtd.xml
expect 2 empty missing.err -- "${tool[@]}" check missing.xml
expect 0 ok.formatted empty -- "${tool[@]}" format --crlf ok.xml
expect 0 empty empty -- "${tool[@]}" format --crlf ok.xml -o out.xml
cmp -s out.xml ok.formatted || { echo "FAIL: format -o wrote other bytes"; failures=$((failures + 1)); }
expect 2 empty "" -- "${tool[@]}" frobnicate ok.xml
input=ok.xml expect 0 ok.formatted empty -- "${tool[@]}" format --crlf -
input=bad.xml expect 2 empty stdin-bad.err -- "${tool[@]}" check -
"${tool[@]}" --help 2>/dev/null | head -n 1 | grep -q '^Usage: icxml' || { echo "FAIL: --help"; failures=$((failures + 1)); }

# Where xmllint is installed it checks format: the output reads back with
# both tools, and its canonical form (comments included) is the input's.
# Indented, the white space xmllint --noblanks takes for ignorable is left
# out of both (format puts its indentation there: between the tags of
# element content); with --no-indent nothing is left out. Each document is
# formatted both ways.
if command -v xmllint >/dev/null; then
  printf '%s\n' '<?xml version="1.0"?>' '<!DOCTYPE refentry [' '<!ENTITY tool "xyzzy">' \
    '<!ENTITY frag "<b>bold</b>">' ']>' \
    '<refentry><!-- a	comment - with single spaces -->' \
    '  <refnamediv><refname>&tool;</refname><refpurpose>does <emphasis>nothing</emphasis>.</refpurpose></refnamediv>' \
    '  <para>See <citerefentry><refentrytitle>&tool;</refentrytitle><manvolnum>1</manvolnum></citerefentry>.</para>' \
    '  <para>Nested <a><b><c>deep</c></b></a>, &frag; and <![CDATA[<raw> & ]]>text<?keep  this   data ?></para>' \
    '  <list><item>one</item><item>two<!--x--></item></list>' '  <empty/>' '</refentry><?after x?>' >mixed.xml
  printf '%s\n' '<!ELEMENT r (p)*>' '<!ELEMENT p (#PCDATA)>' '<!ATTLIST p kind CDATA "plain">' >r.dtd
  printf '%s\n' '<?xml version="1.0"?>' '<!DOCTYPE r SYSTEM "r.dtd" [<!ENTITY four "4">]>' \
    '<r><p>one &amp; &#60;two&#62;</p><p kind="x">  three &four; </p></r>' >external.xml
  # White space between the inline elements of mixed content (declared so,
  # or beside text), a comment with runs of spaces and a tab, instruction
  # data with a tab and a line break: all of it survives format.
  printf '%s\n' '<?xml version="1.0"?>' '<!DOCTYPE doc [' '<!ELEMENT doc (p|list)*>' \
    '<!ELEMENT p (#PCDATA|b|i|tt)*>' '<!ELEMENT list (item)*>' '<!ELEMENT item (#PCDATA)>' \
    '<!ELEMENT b (#PCDATA)>' '<!ELEMENT i (#PCDATA)>' '<!ELEMENT tt (#PCDATA)>' ']>' '<doc>' \
    '  <!--  two  spaces	and a tab  -->' '  <p><b>bold</b> <i>italic</i></p>' '  <p>See <tt>x</tt>' \
    '   and <tt>y</tt>.</p>' '  <list>' '    <item>one</item>' '    <item>two</item>' '  </list>' \
    '  <?pi  keep	this' '  data ?>' '</doc>' >blanks.xml
  for layout in "" --no-indent; do
    "${tool[@]}" format $layout blanks.xml -o formatted.xml 2>/dev/null
    for kept in '<!--  two  spaces	and a tab  -->' '<p><b>bold</b> <i>italic</i></p>' \
        '<p>See <tt>x</tt>' '   and <tt>y</tt>.</p>' '<?pi  keep	this' '  data ?>'; do
      grep -qF -- "$kept" formatted.xml ||
        { echo "FAIL: format $layout blanks.xml loses \"$kept\""; cat formatted.xml; failures=$((failures + 1)); }
    done
  done
  for doc in blanks.xml mixed.xml external.xml; do
    for layout in "" --no-indent; do
      if ! "${tool[@]}" format $layout "$doc" -o formatted.xml 2>/dev/null; then
        echo "FAIL: format $layout $doc"; failures=$((failures + 1)); continue
      fi
      if ! "${tool[@]}" check formatted.xml >/dev/null 2>&1 || ! xmllint --noout formatted.xml 2>/dev/null; then
        echo "FAIL: format $layout $doc does not read back"; failures=$((failures + 1)); continue
      fi
      blanks=--noblanks
      [ -n "$layout" ] && blanks=
      xmllint --noent $blanks --c14n "$doc" >want.c14n
      xmllint --noent $blanks --c14n formatted.xml >got.c14n
      if ! cmp -s want.c14n got.c14n; then
        echo "FAIL: format $layout $doc changes content"; diff want.c14n got.c14n; failures=$((failures + 1))
      fi
    done
  done
  grep -q '<!DOCTYPE r SYSTEM "r.dtd" \[' formatted.xml && grep -q '<!ENTITY four "4">' formatted.xml ||
    { echo "FAIL: format loses the external reference or the internal subset"; failures=$((failures + 1)); }
  # Written in another encoding, the document reads back in xmllint as the
  # same content: characters the encoding cannot hold came out as references
  # (in text, attribute values, entity values and attribute defaults).
  printf '<?xml version="1.0"?>\n<!DOCTYPE r [\n<!ENTITY e "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac &#38;#38;">\n' >utf8.xml
  printf '<!ATTLIST r d CDATA "\xe2\x82\xac">]>\n<r a="caf\xc3\xa9 \xe2\x82\xac &amp; &quot;">' >>utf8.xml
  printf '\xe2\x80\x9ccaf\xc3\xa9\xe2\x80\x9d &lt; \xf0\x9f\x98\x80 &e;<!-- c --><?pi x?></r>\n' >>utf8.xml
  xmllint --noent --c14n utf8.xml >want.c14n
  for encoding in US-ASCII ISO-8859-1 windows-1252 KOI8-R UTF-8; do
    if ! "${tool[@]}" format --encoding "$encoding" utf8.xml -o encoded.xml 2>/dev/null ||
        ! xmllint --noent --c14n encoded.xml >got.c14n 2>/dev/null || ! cmp -s want.c14n got.c14n; then
      echo "FAIL: format --encoding $encoding changes content"; failures=$((failures + 1))
    fi
  done
fi

[ "$failures" -eq 0 ] && echo "icxml program: all checks passed"
exit $((failures > 0))
