#!/usr/bin/env python3
"""The fault pass: small realistic faults put into the core one at a time, to see which the tests catch.

Each fault replaces one exact piece of a source file; the pass builds the test programs that cover
that file, runs them through ctest, notes which test functions failed, and puts the file back
(also when the pass is stopped with Ctrl-C). See docs/tests.md.

Usage (from the source folder, with a configured build folder):
    python3 tests/fault_pass.py BUILD_FOLDER RESULTS.tsv [FAULT_ID ...]
"""
import os
import re
import subprocess
import sys
import time

K = "src/shell/Keywords.cpp"; C = "src/batch/Csv.cpp"; T = "src/batch/Templates.cpp"
Z = "src/package/ZipCheck.cpp"; P = "src/package/Package.cpp"; S = "src/shell/Publish.cpp"; O = "src/shell/Outputs.cpp"
KT = ["test_shell", "test_package"]
CT = ["test_batch"]
TT = ["test_batch_values", "test_batch"]
ZT = ["test_package"]
PT = ["test_neighbours"]
OT = ["test_shell", "test_batch", "test_propertyrun"]
# (id, file, the piece as it is, the piece with the fault, the ctest tests that cover the file)
FAULTS = [
 ("K2", K, "(c >= 0x2000 && c <= 0x200b)", "(c >= 0x2000 && c <= 0x200a)", KT),
 ("K3", K, "(c >= 0x2000 && c <= 0x200b)", "(c > 0x2000 && c <= 0x200b)", KT),
 ("K4", K, "c == 0x2028 || c == 0x2029", "c == 0x2028", KT),
 ("K5", K, "(c != 0 && c <= 0x20)", "(c <= 0x20)", KT),
 ("C1", C, " && !value.contains(QLatin1Char('\\r'))", "", CT),
 ("C2", C, "!value.contains(QLatin1Char('\"')) && ", "", CT),
 ("C3", C, "QLatin1String(\"\\\"\\\"\")) +", "QLatin1String(\"\\\"\")) +", CT),
 ("C4", C, "return text + QLatin1String(\"\\r\\n\");", "return text + QLatin1String(\"\\n\");", CT),
 ("C5", C, "        if (!(fields.size() == 1 && fields.first().isEmpty())) {", "        if (!fields.first().isEmpty()) {", CT),
 ("C6", C, "                if (c == QLatin1Char('\\n'))\n                    ++line;\n", "", CT),
 ("C7", C, "text[i + 1] == QLatin1Char('\\n'))\n                ++i;", "text[i + 1] == QLatin1Char('\\n'))\n                ;", CT),
 ("C8", C, "if (!current.isEmpty() || wasQuoted || !fields.isEmpty())", "if (!current.isEmpty() || !fields.isEmpty())", CT),
 ("C9", C, "if (fields.size() != table.header.size())", "if (fields.size() > table.header.size())", CT),
 ("C10", C, ".arg(recordLine).arg(fields.size())", ".arg(line).arg(fields.size())", CT),
 ("T1", T, "add(dot > 0 ? name.left(dot) : name);", "add(dot >= 0 ? name.left(dot) : name);", TT),
 ("T2", T, "add(dot > 0 ? name.mid(dot + 1) : QString());", "add(dot >= 0 ? name.mid(dot + 1) : QString());", TT),
 ("T3", T, "            if (i > 0)\n                pieces << QString();\n", "", TT),
 ("T5", T, "uses = uses || DocumentFields.contains(name);", "uses = uses || name == QLatin1String(\"title\");", TT),
 ("Z1", Z, "if (e.hasZip64 || length % 8 > 4)", "if (length % 8 > 4)", ZT),
 ("Z2", Z, "name.isEmpty() || name.startsWith('/') || name.contains('\\\\')", "name.isEmpty() || name.startsWith('/')", ZT),
 ("Z3", Z, "if (name.isEmpty() || name.startsWith('/') ||", "if (name.isEmpty() ||", ZT),
 ("Z4", Z, "(parts[i].isEmpty() && !last) || parts[i] == \".\" ||", "parts[i] == \"..\" ||", ZT),
 ("Z5", Z, " || cdSize == Max32 || cdOffset == Max32;", ";", ZT),
 ("Z6", Z, "if (u32(locator, 4) != 0 || u32(locator, 16) > 1)", "if (u32(locator, 4) != 0)", ZT),
 ("Z7", Z, "if (z + 12 + u64(record, 4) != end.position - 20)", "if (z + 12 + u64(record, 4) > end.position - 20)", ZT),
 ("Z8", Z, "if (u32(record, 16) != 0 || u32(record, 20) != 0)", "if (false)", ZT),
 ("Z9", Z, " || onDisk64 != total64)", ")", ZT),
 ("Z10", Z, "if (disk != 0 || directoryDisk != 0 || onDisk != total)", "if (directoryDisk != 0 || onDisk != total)", ZT),
 ("Z11", Z, "if (disk != 0 && disk != Max16)", "if (false)", ZT),
 ("Z12", Z, "if (quint64(entries.size()) != end.count)", "if (quint64(entries.size()) > end.count)", ZT),
 ("Z13", Z, "constexpr quint16 MeaningfulFlags = 0x0001 | 0x0008 | 0x0800;", "constexpr quint16 MeaningfulFlags = 0x0008 | 0x0800;", ZT),
 ("Z14", Z, "const quint16 meaningful = ascii ? quint16(MeaningfulFlags & ~0x0800) : MeaningfulFlags;", "const quint16 meaningful = MeaningfulFlags;", ZT),
 ("Z15", Z, "    if (method != m.method)\n        differs(QStringLiteral(\"compression method\"));\n", "", ZT),
 ("Z16", Z, "if (value != expected && !(descriptor && value == 0))", "if (value != expected && value != 0)", ZT),
 ("Z17", Z, "const qsizetype skip = d.size() >= 4 && u32(d, 0) == DescriptorSig ? 4 : 0;", "const qsizetype skip = 4;", ZT),
 ("Z18", Z, "        if (end.directoryOffset > expected)\n", "        if (false)\n", ZT),
 ("Z19", Z, "        at += 46 + qsizetype(nameLength + extraLength + commentLength);", "        at += 46 + qsizetype(nameLength + extraLength);", ZT),
 ("Z21", Z, "if (e.unicodePath || data.size() < 5)", "if (data.size() < 5)", ZT),
 ("P1", S, "if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)\n        return true;\n    if (errno != EINVAL",
          "if (::rename(from.constData(), to.constData()) == 0)\n        return true;\n    if (errno != EINVAL", PT),
 ("P2", S, "    if (::link(from.constData(), to.constData()) == 0) {\n        ::unlink(from.constData());",
          "    if (::rename(from.constData(), to.constData()) == 0) {", PT),
 ("P3", S, "O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);\n    if (claim < 0)", "O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);\n    if (claim < 0)", PT),
 ("P4", P, "            if (stored == Unnamed::Taken && !changes.replaceOutput)\n                outputExists(output);\n", "", PT),
 ("O1", O, "    if (sources_.contains(target))\n", "    if (false)\n", OT),
 ("O2", O, "    if (written_.contains(target))\n", "    if (false)\n", OT),
 ("O3", O, "            if (!in.names.isEmpty() && (listed == in.names.cend() || !*listed)) {", "            if (!in.names.isEmpty()) {", OT),
 ("O4", O, "(status == 0 && !S_ISLNK(info.st_mode)) || (status != 0 && errno == ENOENT)", "status == 0 || errno == ENOENT", OT),
 ("O5", O, "    if (dot > 0)\n        name.truncate(dot);", "    if (dot >= 0)\n        name.truncate(dot);", OT),
 ("O6", O, "names.insert(QByteArray(entry->d_name), entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN);", "names.insert(QByteArray(entry->d_name), entry->d_type == DT_UNKNOWN);", OT),
]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build, out, only = os.path.abspath(sys.argv[1]), sys.argv[2], set(sys.argv[3:])
    for fault, path, old, new, tests in FAULTS:
        if only and fault not in only:
            continue
        file = os.path.join(source, path)
        text = open(file).read()
        if text.count(old) != 1:
            open(out, "a").write(f"{fault}\t{path}\tthe piece is found {text.count(old)} times\n")
            continue
        line = text[:text.index(old)].count("\n") + 1
        started = time.time()
        try:
            open(file, "w").write(text.replace(old, new))
            built = subprocess.run(["cmake", "--build", build, "-j2", "--target"] + tests, capture_output=True, text=True)
            if built.returncode != 0:
                result = "does not build"
            else:
                caught = []
                for test in tests:
                    run = subprocess.run(["ctest", "--timeout", "400", "--output-on-failure", "-R", f"^{test}$"],
                                         cwd=build, capture_output=True, text=True)
                    if "100% tests passed" not in run.stdout:
                        functions = sorted(set(re.findall(r"FAIL!  : \w+::(\w+)", run.stdout)))
                        caught.append(f"{test}({','.join(functions)})")
                result = "caught by " + " ".join(caught) if caught else "NOT CAUGHT"
        finally:
            open(file, "w").write(text)
        open(out, "a").write(f"{fault}\t{path}:{line}\t{result}\t{int(time.time() - started)} s\n")


if __name__ == "__main__":
    main()
