#pragma once
// The package engine: the four properties changed inside the document without the office: in
// an ODF package's meta.xml, an Office Open XML package's docProps/core.xml (each rewritten in
// one streaming pass, every other member copied exactly as stored), or a flat ODF file's
// office:meta element (every other byte kept). Nothing here needs a window or an office.
#include "package/Formats.h"
#include "shell/FailureReport.h"
#include "shell/Properties.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace package {

using Properties = DocumentProperties;

// What a change writes.
struct Changes : PropertyEdits {
    // An ODF template stored as a document gets its document type (a text template the text type).
    bool asDocument = false;
    // False: an output that is there (or that another program makes while this one is stored)
    // is not replaced; the change is refused with OutputExists.
    bool replaceOutput = true;
};

// Why the package engine does not change a document.
enum class Refusal {
    None,
    Unreadable,        // missing, no permission, not a regular file
    NotZip,            // not a ZIP package at all
    NotTextDocument,   // a package, but of no type the engine changes
    PasswordProtected, // meta.xml (or the content) is encrypted
    Signed,            // META-INF/documentsignatures.xml: a change would break the signature
    MalformedMeta,     // meta.xml does not parse; the office may still read the document
    Damaged,           // the package's manifest or directory is damaged
    NotStored,         // the change itself failed: no space, no permission, a value XML cannot hold
    OutputExists,      // the output is there, and Changes::replaceOutput is false
    SourceChanged,     // another program changed the document while it was being changed
};

// What the engine will not do is a refusal; what went wrong while it worked is a failure.
constexpr Failure::Kind kindOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::NotZip:
    case Refusal::NotTextDocument:
    case Refusal::PasswordProtected:
    case Refusal::Signed:
    case Refusal::MalformedMeta:
    case Refusal::Damaged:
        return Failure::Kind::Refused;
    case Refusal::OutputExists:
        return Failure::Kind::OutputExists;
    case Refusal::SourceChanged:
        return Failure::Kind::SourceChanged;
    case Refusal::None:
    case Refusal::Unreadable:
    case Refusal::NotStored:
        break;
    }
    return Failure::Kind::Failed;
}

// A refusal or a failure of the engine, with a plain reason for the user.
class Error : public Failure {
public:
    Error(Refusal refusal, const QString& reason) : Failure(reason, kindOf(refusal)), refusal(refusal) {}
    Refusal refusal;
};

struct Inspection {
    Refusal refusal = Refusal::None;
    QString reason;    // empty when refusal is None
    QString mediaType; // the ODF media type, when there is one
    Family family = Family::None;
};

// The file name ends in .odt or .ott (case ignored): it must be an ODF package, or it is damaged.
bool namedAsTextDocument(const QString& path);

// What the office must not open either: a package that readers could read differently, or a
// file named .odt/.ott that is no ODF package. Throws Error(Damaged) with the plain reason.
void requireUndamaged(const QString& path);

// Whether the engine can change the document at path; cheap (the central directory, mimetype,
// manifest and meta.xml are read, nothing is written).
Inspection inspect(const QString& path);

// Which bytes of a document that this thread inspected last are read or changed: the file's
// bytes now (read again, and examined again when they differ), or those that the inspection
// examined, for a run that inspects, reads and changes each document in one go and so does
// not read it twice. A document this thread did not inspect last, or one too large to be held
// in memory, is read in either case.
enum class Bytes { ReadAgain, AsInspected };

// The properties of the document at path. Throws Error.
Properties readProperties(const QString& path, Bytes bytes = Bytes::ReadAgain);

// Writes the changed document to output (which may be source itself): under a temporary name in
// output's folder, read back and verified, then renamed. On any failure no file is left under
// output's name and source is untouched. Returns the properties the source had. Throws Error.
Properties changeProperties(const QString& source, const QString& output, const Changes& changes,
                            Bytes bytes = Bytes::ReadAgain);

// Process settings under which many documents cost less: the memory of one document is kept
// for the next, and the time zone is named so that time conversions read no file.
// Call once at the start of a program, before any thread.
void prepareProcessForManyDocuments();

} // namespace package
