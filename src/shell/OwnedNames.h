#pragma once
// The names of what a run of ours leaves beside documents while it works: temporary outputs,
// the office's scratch folders and the run's record, each carrying the run's id (32 lowercase
// hex digits). They are made and recognised here alone, so that the sweep of abandoned files
// knows exactly the names that the writers make.
#include <QString>

// A temporary output for a file named target: ".~" and target's first 40 characters, then
// ".<run>-<random, base 36>.tmp" (short enough for any name: a character may take four bytes).
QString temporaryName(const QString& target, const QString& run, quint64 random);
// A scratch folder of the office's store: ".~halvorine-<run>-<random, 16 hex digits>".
QString scratchFolderName(const QString& run, quint64 random);
// The record of a run: ".~halvorine-<run>.run".
QString runRecordName(const QString& run);

// The run id that a name of each kind carries; empty when the name is not one of that kind.
QString runOfTemporary(const QString& name);
QString runOfScratchFolder(const QString& name);
QString runOfRecord(const QString& name);
// The run id of a name of any of the three kinds; empty for any other name.
QString runOfOwnedName(const QString& name);
