#!/usr/bin/env bash
# Real documents through the system catalog, beside xmllint: the XHTML 1.0
# and DocBook 4.5 pages here (valid and invalid) and every DTD-bearing XML
# document the installed packages put under /usr/share and /etc.
#   - well-formedness: `icxml validate` refuses (exit 2) exactly what
#     `xmllint --nonet --noout` refuses;
#   - validity: `icxml validate` exits 0 exactly when
#     `xmllint --nonet --noout --valid` does (invalid: icxml exits 1 for
#     findings, or 2 when xmllint also refuses the document outright);
#   - `icxml format` writes a document that reads back with the same
#     canonical content (xmllint --c14n), once per document type (the
#     DocBook examples differ only in how they name their DTD). Comments
#     are compared byte for byte, and so is all white-space-only text
#     except what xmllint --noblanks takes for ignorable: white space in
#     elements the DTD declares with element content (children only), and
#     in elements it does not declare, white space that libxml2's heuristic
#     finds between tags (not in an element holding nothing else, not next
#     to text). That white space is left out of both sides because format
#     puts its own indentation there; everywhere else (mixed content, ANY,
#     xml:space="preserve", an element holding only white space) format
#     writes the white space as read, so it must read back the same.
# A document declaring an encoding the library does not read (multi-byte
# ones such as Shift_JIS) is skipped. Skipped as a whole (77) when the
# catalog, the DTD packages or xmllint are missing.
#   system_catalog.sh ICXML
set -u
icxml=$1
here=$(cd "$(dirname "$0")" && pwd)/system-catalog
if [ ! -f /etc/xml/catalog ] || ! command -v xmllint >/dev/null 2>&1 ||
   [ ! -d /usr/share/xml/docbook/schema/dtd/4.5 ] || [ ! -d /usr/share/xml/w3c-sgml-lib ]; then
  echo "skipped: /etc/xml/catalog, docbook-xml, w3c-sgml-lib or xmllint missing"
  exit 77
fi
unset XML_CATALOG_FILES
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The canonical form of a document read in its own folder (relative system
# identifiers), with its comments, without the white space xmllint takes
# for ignorable (see above).
canonical() {
  (cd "$(dirname "$1")" && xmllint --nonet --noblanks --c14n "$(basename "$1")" 2>/dev/null)
}

{
  ls "$here"/*.xml
  find /usr/share /etc -name '*.xml' -size -2M 2>/dev/null | xargs grep -l '<!DOCTYPE' 2>/dev/null |
    grep -v -e icxml-conformance -e xmlconf | sort
} > "$work/documents"

failed=0 checked=0 skipped=0
: >"$work/types"
while IFS= read -r doc; do
  "$icxml" validate "$doc" >/dev/null 2>"$work/validate.err"
  ours=$?
  if grep -q "is not an encoding this parser reads" "$work/validate.err"; then
    skipped=$((skipped + 1))
    continue
  fi
  checked=$((checked + 1))
  xmllint --nonet --noout "$doc" >/dev/null 2>&1
  wellFormed=$?
  xmllint --nonet --noout --valid "$doc" >/dev/null 2>&1
  theirs=$?
  doctype=$(grep -m1 -o '<!DOCTYPE[^[>]*' "$doc")
  problem=
  if { [ $wellFormed -eq 0 ] && [ $ours -eq 2 ]; } || { [ $wellFormed -ne 0 ] && [ $ours -ne 2 ]; }; then
    problem="well-formedness: icxml exit $ours, xmllint exit $wellFormed"
  elif { [ $theirs -eq 0 ] && [ $ours -ne 0 ]; } || { [ $theirs -ne 0 ] && [ $ours -eq 0 ]; } ||
       { [ $theirs -ne 0 ] && [ $wellFormed -eq 0 ] && [ $ours -ne 1 ]; }; then
    problem="validate: icxml exit $ours, xmllint exit $theirs"
  elif [ $ours -ne 2 ] && ! grep -qxF "$doctype" "$work/types"; then
    echo "$doctype" >>"$work/types"
    # The written form goes beside the original, so that relative system
    # identifiers resolve alike; a folder that takes no file is left out.
    copy="$(dirname "$doc")/.icxml-format-$$.xml"
    if "$icxml" format "$doc" -o "$work/formatted.xml" 2>"$work/format.err" && cp "$work/formatted.xml" "$copy" 2>/dev/null; then
      canonical "$doc" >"$work/before"
      canonical "$copy" >"$work/after"
      rm -f "$copy"
      cmp -s "$work/before" "$work/after" || problem="format: the written document reads back with other content"
    elif [ -s "$work/format.err" ]; then
      problem="format: $(head -1 "$work/format.err")"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "$doc: $problem"
    head -3 "$work/validate.err"
    failed=1
  fi
done < "$work/documents"
echo "$checked documents compared with xmllint, $skipped in encodings the library does not read"
exit $failed
