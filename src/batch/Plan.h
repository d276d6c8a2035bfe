#pragma once
// The planned list: each document with its output, settled over the whole list before any
// document is touched, so that every share of a sharded run refuses the same documents.
#include "batch/BatchOptions.h"
#include "batch/Engine.h"
#include "batch/Sources.h"

#include <QString>
#include <optional>
#include <vector>

namespace batch {

// How a document ends that is settled before the run: skipped (a name that is not UTF-8),
// refused (a clash with another document of the list) or failed (the source cannot be read).
struct Settled {
    Status status;
    QString reason;
};

struct Item {
    QString source;  // as given or found; a skipped one's name shown escaped
    QString output;  // absolute; the source itself in place
    int row = -1;    // its row of --from-csv
    std::optional<Settled> settled; // absent: the run works on it

    bool refused() const { return settled && settled->status == Status::Refused; }
};

// The path as the engines need it: absolute, from the current folder.
QString absolutePath(const QString& path);

// The folder that the output tree mirrors: --base, or the longest common folder of the
// entries' tops (a folder argument, or a file's own folder).
QString mirroredBase(const std::vector<Entry>& entries, const Options& options);

// A format that the package engine keeps, which the office would store as another one (as
// <name>.odt): told by the extension, or RTF by its first bytes.
bool keepsItsFormat(const QString& source);

// Outputs in list order: below outputFolder (mirrored relative to mirroredBase, or flat), or
// the source itself in place. A document whose output would replace another listed source or
// the output of an earlier document is refused, and so is a source listed again and one that
// lies outside --base.
std::vector<Item> planList(const std::vector<Entry>& entries, const Options& options, const QString& outputFolder);

// The items [first, last) of the shard.
std::pair<size_t, size_t> shardRange(size_t count, const Shard& shard);

// Whether a run asks every source's readability before it works on any (sourceProblem): when
// an office may start to change documents, so that they fail before it does, and in a dry run.
// A listing, whatever the engine, and a run without an office find them as they read each
// document, in the workers.
bool readabilityCheckedFirst(const Options& options);

// Why a source cannot be worked on ("not found", "permission denied", "a folder"); empty when
// it opens for reading.
QString sourceProblem(const QString& path);

// Why the output of a document cannot be stored without --overwrite: it exists, or it is the
// source itself. olderReplaced (--skip-existing) lets an output other than the source be made
// again.
QString existingOutput(const QString& source, const QString& output, bool olderReplaced);
// Why a document whose output is there is not stored.
QString outputExistsText(const QString& output);

// Why engine cannot store the document at output, or empty: the office stores <name>.odt only;
// the package engine keeps each format, so a new output's name must say the document's format
// (family, and for ODF the media type it is stored with). The dry run and the run both ask here.
QString outputProblem(Engine engine, package::Family family, const QString& storedMediaType, const QString& source,
                      const QString& output, bool inPlace);

} // namespace batch
