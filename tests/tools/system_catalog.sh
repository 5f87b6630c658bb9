#!/usr/bin/env bash
# Real documents through the system catalog: XHTML 1.0 and DocBook 4.5
# pages (valid and invalid) validated offline by icxml must come out as
# xmllint --nonet --valid says (valid: both exit 0; invalid: icxml 1,
# xmllint non-zero). Skipped (77) when the catalog, the DTD packages or
# xmllint are missing.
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
failed=0
for doc in "$here"/*.xml; do
  "$icxml" validate "$doc" >/dev/null 2>"$doc.icxml.err"
  ours=$?
  xmllint --nonet --noout --valid "$doc" >/dev/null 2>&1
  theirs=$?
  if { [ $theirs -eq 0 ] && [ $ours -ne 0 ]; } || { [ $theirs -ne 0 ] && [ $ours -ne 1 ]; }; then
    echo "$(basename "$doc"): icxml exit $ours, xmllint exit $theirs"
    head -5 "$doc.icxml.err"
    failed=1
  fi
  rm -f "$doc.icxml.err"
done
exit $failed
