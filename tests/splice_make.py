"""Makes a package for test_splice with Python's zipfile: python3 splice_make.py KIND PATH.

Each KIND is an ODF text document (or template, or a .docx) written as ZIP writers write them
in the wild: extra fields of each kind, data descriptors, ZIP64 fields, comments, odd times."""
import io
import struct
import sys
import zipfile

kind, path = sys.argv[1], sys.argv[2]

TEXT = "application/vnd.oasis.opendocument.text"
TEMPLATE = "application/vnd.oasis.opendocument.text-template"
media = TEMPLATE if kind == "template" else TEXT
MANIFEST = f"""<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="{media}"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Pictures/p.png" manifest:media-type="image/png"/>
</manifest:manifest>
""".encode()
CONTENT = (
    '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body>'
    "<office:text><text:p>Body</text:p></office:text></office:body></office:document-content>"
).encode()
META = (
    '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-meta '
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
    'office:version="1.2"><office:meta><meta:generator>crafted</meta:generator><dc:title>Old</dc:title>'
    "</office:meta></office:document-meta>"
).encode()
PICTURE = bytes(range(256)) * 8
if kind == "latin1":
    # A properties part in another encoding than UTF-8: new values written in UTF-8 would read wrong.
    META = META.replace(b'encoding="UTF-8"', b'encoding="ISO-8859-1"').replace(b">Old<", b">Caf\xe9<")

# Info-ZIP's times (UT), Unix owners (ux), NTFS times.
UT = struct.pack("<HHBII", 0x5455, 9, 3, 1700000000, 1700000100)
UX = struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, 1000, 4, 1000)
NTFS = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, 133000000000000000, 133000000000000001, 133000000000000002)


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot go back in: it writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


if kind == "docx":
    import docx

    document = docx.Document()
    document.add_paragraph("Body")
    document.core_properties.title = "Old"
    document.save(path)
    sys.exit(0)

stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
members = [
    ("mimetype", media.encode(), stored),
    ("content.xml", CONTENT, deflated),
    ("meta.xml", META, deflated),
    ("Pictures/p.png", PICTURE, stored),
    ("META-INF/manifest.xml", MANIFEST, deflated),
]
if kind == "large":
    # Larger than a package the engine holds in memory: copied from its file in blocks.
    members.insert(3, ("Pictures/large.bin", bytes(range(251)) * ((65 << 20) // 251), stored))
if kind == "methods":
    members = [(n, d, stored if m == deflated and n != "mimetype" else deflated if n != "mimetype" else m)
               for n, d, m in members]
extras = {"content.xml": UT + UX, "meta.xml": UT + UX, "Pictures/p.png": NTFS, "META-INF/manifest.xml": UX}
dates = {"content.xml": (1980, 0, 0, 0, 0, 0), "meta.xml": (2024, 13, 31, 25, 61, 62),
         "Pictures/p.png": (2107, 12, 31, 23, 59, 58)}

if kind.startswith("zip64-"):
    # ZIP64 throughout: every size and offset in ZIP64 fields, the ZIP64 end record and its
    # locator (and 8-byte data descriptors), as zipfile writes packages beyond 4 GB.
    zipfile.ZIP64_LIMIT = -1
with open(path, "wb") as f:
    out = Unseekable(f) if kind in ("descriptors", "zip64-descriptors") else f
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, date_time=dates.get(name, (2024, 5, 6, 7, 8, 10)) if kind == "dates"
                                   else (2024, 5, 6, 7, 8, 10))
            info.compress_type = method
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            if kind in ("extras", "template", "large"):
                info.extra = extras.get(name, b"")
            if kind == "comments":
                info.comment = b"entry comment of " + name.encode()
            zip64 = kind == "zip64" and name != "mimetype"
            with z.open(info, "w", force_zip64=zip64) as w:
                w.write(data)
        if kind == "comments":
            z.comment = b"the archive's comment"
