/*
 * Builds the XML texts of hand-made ODF documents for the package tests: a flat one-file document,
 * package members such as content.xml and meta.xml, and manifests. It also holds fixed texts for
 * an encrypted manifest, a minimal content, a meta.xml with unusual prefixes and its expected
 * edited form, and a form with an image control. The builders splice the caller's bytes into
 * raw-string templates by plain QByteArray concatenation, with no escaping, so every argument must
 * already be well-formed XML or attribute text. flatXml and memberXml share one namespace list.
 */
#include "test_package_texts.h"

namespace {

// Attribute text declaring the office, text, dc, meta, draw, svg and xlink prefixes; it has no
// leading space, so each template puts a space before it.
const QByteArray Namespaces = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink")";

} // namespace

QByteArray flatXml(const QByteArray& meta, const QByteArray& body, const QByteArray& type)
{
    // meta becomes the children of office:meta and body the children of office:text. type goes
    // unescaped into the office:mimetype attribute, so a quote in it would end the attribute
    // early.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document )" + Namespaces + R"( office:version="1.3" office:mimetype=")" + type + R"(">
<office:meta>)" + meta + R"(</office:meta>
<office:body><office:text>)" + body + R"(</office:text></office:body></office:document>
)";
}

QByteArray memberXml(const QByteArray& root, const QByteArray& inner)
{
    // root names both the opening and the closing tag. For example, root "document-meta" with
    // inner "<office:meta/>" gives <office:document-meta …namespaces…
    // office:version="1.2"><office:meta/></office:document-meta> and a final line break.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:)" + root + " " + Namespaces + R"( office:version="1.2">)" + inner + "</office:" + root + ">\n";
}

// Only the content.xml entry carries encryption-data, with algorithm, start-key-generation and
// key-derivation children; the root entry names the text media type.
const QByteArray EncryptedManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml" manifest:size="1200">
  <manifest:encryption-data manifest:checksum-type="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k" manifest:checksum="AAAA">
   <manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" manifest:initialisation-vector="AAAA"/>
   <manifest:start-key-generation manifest:start-key-generation-name="http://www.w3.org/2000/09/xmldsig#sha256" manifest:key-size="32"/>
   <manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="32" manifest:iteration-count="100000" manifest:salt="AAAA"/>
  </manifest:encryption-data>
 </manifest:file-entry>
</manifest:manifest>
)";

// Declares only the office and text namespaces, at version 1.2 like manifestXml, and holds a
// single paragraph.
const QByteArray ContentXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:text><text:p>Made by hand.</text:p></office:text></office:body></office:document-content>)";

QByteArray manifestXml(const QByteArray& type, const QByteArray& entries)
{
    // The root "/" entry and a content.xml entry are always written, and entries are added
    // verbatim before the closing tag. With empty entries the manifest lists just those two, with
    // no meta.xml.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type=")" + type + R"("/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
)" + entries + "</manifest:manifest>\n";
}

// x:keyword has the local name keyword in another namespace, and it sits between the two m:keyword
// elements. Compared with PrefixedMetaChanged, both titles become one dc:title and the new
// keywords come before x:keyword. The description is appended last in o:meta, and every other
// element, the comment and the root's x:flag keep their bytes.
const QByteArray PrefixedMeta =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<o:document-meta xmlns:o="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:m="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:x="urn:example:other" o:version="1.2" x:flag="kept"><o:meta><!-- note --><m:generator>Hand/1.0</m:generator><title xmlns="http://purl.org/dc/elements/1.1/">Old title</title><d:title xmlns:d="http://purl.org/dc/elements/1.1/">Second</d:title><m:keyword>k1</m:keyword><x:keyword>not a keyword</x:keyword><m:keyword>k2</m:keyword><d:subject xmlns:d="http://purl.org/dc/elements/1.1/">Kept &amp; &lt;exact&gt;</d:subject><m:user-defined m:name="Owner" m:value-type="string">Ann</m:user-defined><m:document-statistic m:page-count="3" m:word-count="120"/><d:date xmlns:d="http://purl.org/dc/elements/1.1/">2021-02-03T04:05:06</d:date></o:meta></o:document-meta>
)";

// Only the changed properties' bytes differ from PrefixedMeta (its line break after the
// declaration stays).
const QByteArray PrefixedMetaChanged =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<o:document-meta xmlns:o="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:m="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:x="urn:example:other" o:version="1.2" x:flag="kept"><o:meta><!-- note --><m:generator>Hand/1.0</m:generator><dc:title xmlns:dc="http://purl.org/dc/elements/1.1/">New</dc:title><m:keyword>a</m:keyword><m:keyword>b</m:keyword><x:keyword>not a keyword</x:keyword><d:subject xmlns:d="http://purl.org/dc/elements/1.1/">Kept &amp; &lt;exact&gt;</d:subject><m:user-defined m:name="Owner" m:value-type="string">Ann</m:user-defined><m:document-statistic m:page-count="3" m:word-count="120"/><d:date xmlns:d="http://purl.org/dc/elements/1.1/">2021-02-03T04:05:06</d:date><dc:description xmlns:dc="http://purl.org/dc/elements/1.1/">Added &lt;note&gt;</dc:description></o:meta></o:document-meta>
)";

// The paragraph's draw:control refers to the form control by its id c1, so the form:id, xml:id and
// draw:control values must stay equal.
const QByteArray FormContent =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"><office:body><office:text><office:forms><form:form form:name="F"><form:image-frame form:name="Image" form:id="c1" xml:id="c1" form:image-data="Pictures/form.png"/></form:form></office:forms><text:p>A form.<draw:control text:anchor-type="as-char" svg:width="2cm" svg:height="2cm" draw:control="c1"/></text:p></office:text></office:body></office:document-content>)";
