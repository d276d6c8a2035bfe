#!/usr/bin/env bash
# Writes the sample Writer documents of resources/Samples: small but complete ODF packages
# (mimetype stored first, manifest, content, styles, meta), each with its own title, subject,
# keywords and comments, so that a run shows what changes. Needs zip.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/Samples"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

# document FILE KIND TITLE SUBJECT "KEYWORD;KEYWORD" COMMENTS PARAGRAPH...
document() {
  local file=$1 kind=$2 title subject keywords comments
  title=$(xml_escape <<<"$3"); subject=$(xml_escape <<<"$4")
  keywords=$5; comments=$(xml_escape <<<"$6")
  shift 6
  local d="$work/$file"
  rm -rf "$d"; mkdir -p "$d/META-INF"
  local mime="application/vnd.oasis.opendocument.$kind"
  printf '%s' "$mime" >"$d/mimetype"

  cat >"$d/META-INF/manifest.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="$mime"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
XML

  local kw="" k
  IFS=';' read -ra list <<<"$keywords"
  for k in "${list[@]}"; do kw+="<meta:keyword>$(xml_escape <<<"$k")</meta:keyword>"; done
  cat >"$d/meta.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.3">
 <office:meta>
  <meta:generator>Halvorine sample maker</meta:generator>
  <meta:creation-date>2024-03-01T09:00:00</meta:creation-date>
  <dc:date>2024-03-01T09:00:00</dc:date>
  <dc:title>$title</dc:title>
  <dc:subject>$subject</dc:subject>
  $kw
  <dc:description>$comments</dc:description>
 </office:meta>
</office:document-meta>
XML

  cat >"$d/styles.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3">
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph" style:class="text">
   <style:text-properties fo:font-size="12pt"/>
  </style:style>
  <style:style style:name="Heading" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
   <style:paragraph-properties fo:margin-top="0.42cm" fo:margin-bottom="0.21cm"/>
   <style:text-properties fo:font-size="16pt" fo:font-weight="bold"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1"/>
 </office:master-styles>
</office:document-styles>
XML

  local body="<text:p text:style-name=\"Heading\">$title</text:p>" p
  for p in "$@"; do body+="<text:p text:style-name=\"Standard\">$(xml_escape <<<"$p")</text:p>"; done
  cat >"$d/content.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3">
 <office:body>
  <office:text>
   $body
  </office:text>
 </office:body>
</office:document-content>
XML

  rm -f "$out/$file"
  # The mimetype comes first and uncompressed, as ODF readers expect.
  (cd "$d" && TZ=UTC touch -t 202403010900 mimetype META-INF META-INF/manifest.xml content.xml styles.xml meta.xml &&
   zip -q -X -0 "$out/$file" mimetype &&
   zip -q -X -9 "$out/$file" META-INF/manifest.xml content.xml styles.xml meta.xml)
}

document "Harbour Survey.odt" text \
  "Harbour Survey 2024" "Condition of the north quay" "harbour;survey;quay" \
  "Draft for the port committee; figures still to be checked." \
  "The north quay was inspected on the first of March." \
  "Three bollards need new fixings; the fender line is sound."

document "Choir Rota.odt" text \
  "Spring Choir Rota" "Who sings on which Sunday" "choir;rota;spring" \
  "Send changes to the choir secretary by Thursday." \
  "Sopranos and altos: first and third Sundays." \
  "Tenors and basses: second and fourth Sundays."

document "Seed Order.odt" text \
  "Allotment Seed Order" "Seeds for plot 14" "garden;seeds;order" \
  "Order before the end of the month for the group discount." \
  "Broad beans, two packets. Runner beans, one packet. Beetroot, one packet."

document "Meeting Minutes Template.ott" text-template \
  "Meeting Minutes" "Minutes of a meeting" "minutes;template" \
  "A template: a new document starts from it." \
  "Date:" "Present:" "Apologies:" "Decisions:"
