#pragma once
// The run's second route for one document: its four properties changed inside it by the
// package engine, everything else kept as the document holds it; no office load, no re-save.
#include "office/ChangeDocument.h"
#include "shell/FailureReport.h"
#include "shell/Outputs.h"

#include <QString>

// Stores the changed document under the run's output name (a template as a document), in the
// statements of the office route's steps: 122 and 124 name it, 144 reads it (a document the
// engine refuses is reported there with the reason), 224 stores it. False, with nothing done
// and nothing reported, for a document that is no ODF text document or template: only the
// office stores that as a Writer document under the output's name.
bool keepDocument(Statements& s, const RunChoices& choices, const QString& source, OutputGuard& guard);
