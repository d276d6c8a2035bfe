#pragma once
// Opening a document: its bytes read (whole when small), examined, and what the engine must not
// change refused with its reason; the document this thread opened last is kept, so that the
// inspection, the read and the change of one document examine it once. Internal to the package
// engine.
#include "package/CompoundDocument.h"
#include "package/FlatOdf.h"
#include "package/MetaXml.h"
#include "package/Package.h"
#include "package/Rtf.h"
#include "package/ZipCheck.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace package {

inline const char* const MimetypeName = "mimetype";
inline const char* const MetaName = "meta.xml";
inline const char* const ManifestName = "META-INF/manifest.xml";

// A source document opened, with the facts the engine decides on.
struct Source {
    // The whole file when it is small enough to be read at once (null otherwise): the package
    // is examined and copied from these bytes, with no further reads of the file.
    QByteArray bytes;
    Family family = Family::Odf;
    // The file: a package too large to be read whole is read from it as it is used.
    QString path;
    QString mediaType;
    // Members, by their place in the layout's directory.
    std::optional<size_t> mimetype, meta, manifest;
    QByteArray metaXml, manifestXml;
    xml::ManifestFacts facts;
    Properties properties;
    // Where the properties lie in the properties part (meta.xml, core.xml), as its read found them.
    xml::PartMap metaMap;
    // The edits that a change made of it (none while it is not rewritten).
    std::optional<std::vector<xml::PartEdit>> metaEdits;
    // Office Open XML: the core properties part (meta stands for it), the relationships (and
    // their bytes) and content types that a new one is named in.
    QByteArray coreName;
    bool coreRelated = false;
    std::optional<size_t> relationships, contentTypes;
    QByteArray relationshipsXml;
    // Flat ODF and RTF: the whole file.
    QByteArray flatData;
    flat::Document flatDocument;
    rtf::Document rtfDocument;
    // A compound file (.doc .xls .ppt): the whole file, checked.
    std::optional<compound::Document> compound;
    // Where each member lies, as the ZIP check proved it: what a change copies.
    ZipLayout layout;
    // Signed: refused for a change, but its properties were read (a read leaves the signature
    // whole), or why they could not be.
    bool signedButRead = false;
    std::optional<Error> signedReadError;
    // The file's status when its bytes were read: a later use of them checks it is still the same file.
    struct stat status {};
};

// The place of the member called name (its bytes) in the package's directory.
std::optional<size_t> locate(const Source& s, const char* name);

// A small member, whole: inflated where it is deflated, its size and CRC checked. Throws
// Error(Damaged).
QByteArray readMember(const Source& s, size_t index);


// The document that this thread opened last, with the refusal it met, if any: the run inspects
// a document, reads it and changes it, and each may find it here instead of examining it again.
struct LastOpened {
    QString path;
    std::unique_ptr<Source> source;
    std::optional<Error> error;
};
extern thread_local LastOpened lastOpened;

// Whether the file at path is still the one whose status was then: same file, size and times.
bool unchangedSince(const QString& path, const struct stat& then);

// The document at path, opened; throws its refusal. The document this thread opened last at
// the same path serves again when the file holds the same bytes, or with AsInspected when its
// status is unchanged. A large package is read from its file as it is used, so it is opened
// again in either case.
Source& opened(const QString& path, Bytes bytes = Bytes::ReadAgain);

// The last opened document is let go (its bytes are no longer needed).
void forgetOpened();

} // namespace package
