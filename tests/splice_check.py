"""Compares a changed package with its source byte by byte: python3 splice_check.py SOURCE OUTPUT [CHANGED...].

Every member that is not CHANGED must lie in OUTPUT exactly as in SOURCE (local header, data,
data descriptor), its directory entry must be the same bytes but for the offset, the end
records the same but for count, size and offset; and Python's zipfile must read every member
that is not CHANGED alike in both. Prints what differs and exits with 1; exits with 0 when all agree."""
import struct
import sys
import zipfile

source_path, output_path, changed = sys.argv[1], sys.argv[2], set(a.encode() for a in sys.argv[3:])
problems = []


def layout(b):
    """The members (name: local range, directory entry, where its offset field lies) and the tail."""
    end = b.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack("<HII", b[end + 10:end + 20])
    tail_start, masks = end, [(end + 8, 4), (end + 12, 8)]
    if b[end - 20:end - 16] == b"PK\x06\x07":
        record = struct.unpack("<Q", b[end - 12:end - 4])[0]
        count, _, size, offset = struct.unpack("<QQQQ", b[record + 24:record + 56])
        tail_start = record
        masks += [(record + 24, 32), (end - 12, 8)]
    members, at = [], offset
    for _ in range(count):
        fields = struct.unpack("<IHHHHHHIIIHHHHHII", b[at:at + 46])
        csize, usize, nlen, xlen, clen, local = fields[8], fields[9], fields[10], fields[11], fields[12], fields[16]
        name = b[at + 46:at + 46 + nlen]
        field, width = at + 42, 4
        if local == 0xFFFFFFFF:
            x = at + 46 + nlen
            while x < at + 46 + nlen + xlen:
                xid, xl = struct.unpack("<HH", b[x:x + 4])
                if xid == 1:
                    field = x + 4 + (8 if usize == 0xFFFFFFFF else 0) + (8 if csize == 0xFFFFFFFF else 0)
                    local, width = struct.unpack("<Q", b[field:field + 8])[0], 8
                x += 4 + xl
        members.append({"name": name, "local": local, "entry": (at, at + 46 + nlen + xlen + clen),
                        "field": (field - at, width)})
        at += 46 + nlen + xlen + clen
    starts = sorted(m["local"] for m in members) + [offset]
    for m in members:
        m["end"] = starts[starts.index(m["local"]) + 1]
    return members, (tail_start, masks)


src, out = open(source_path, "rb").read(), open(output_path, "rb").read()
src_members, src_tail = layout(src)
out_members, out_tail = layout(out)
src_names = [m["name"] for m in src_members]
out_names = [m["name"] for m in out_members if m["name"] in src_names]
if out_names != src_names:
    problems.append(f"member order: {src_names} became {out_names}")
by_name = {m["name"]: m for m in out_members}
for m in src_members:
    if m["name"] in changed or m["name"] not in by_name:
        if m["name"] not in by_name:
            problems.append(f"{m['name']} is gone")
        continue
    o = by_name[m["name"]]
    if src[m["local"]:m["end"]] != out[o["local"]:o["end"]]:
        problems.append(f"the bytes of {m['name']} differ")
    (a, b), (c, d) = m["entry"], o["entry"]
    fa, wa = m["field"]
    fc, wc = o["field"]
    e1, e2 = bytearray(src[a:b]), bytearray(out[c:d])
    e1[fa:fa + wa], e2[fc:fc + wc] = b"\0" * wa, b"\0" * wc
    if e1 != e2:
        problems.append(f"the directory entry of {m['name']} differs beyond its offset")
for name in set(by_name) - set(src_names) - changed:
    problems.append(f"{name} is new")
# The end records: only counts, sizes and offsets may differ.
(s_start, s_masks), (o_start, o_masks) = src_tail, out_tail


def tail(b, start, masks):
    piece = bytearray(b[start:])
    for at, width in masks:
        piece[at - start:at - start + width] = b"\0" * width
    return bytes(piece)


if tail(src, s_start, s_masks) != tail(out, o_start, o_masks):
    problems.append("the end records differ beyond counts, sizes and offsets")
# Python's own reading of both.
with zipfile.ZipFile(source_path) as a, zipfile.ZipFile(output_path) as b:
    bad = b.testzip()
    if bad is not None and (bad.encode() not in changed and a.testzip() != bad):
        problems.append(f"zipfile finds {bad} damaged")
    for info in a.infolist():
        if info.filename.encode() in changed or a.testzip() == info.filename:
            continue
        if a.read(info) != b.read(info.filename):
            problems.append(f"zipfile reads {info.filename} differently")
    if a.comment != b.comment:
        problems.append("the archive comment differs")
print("\n".join(problems))
sys.exit(1 if problems else 0)
