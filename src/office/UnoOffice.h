#pragma once
// The office operations on a real LibreOffice, reached over UNO through a private pipe. The UNO
// code is a plugin loaded at run time, so that the programs start without LibreOffice's
// libraries and can say that it is missing.
#include "office/Office.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace office {

struct UnoOfficeOptions {
    // The instance slot whose profile the office uses; the caller holds it (InstanceSlots).
    // Below 0: the office claims a free slot itself and holds it as long as it lives.
    int instance = -1;
    // The office executable; empty: soffice on PATH, else /usr/lib/libreoffice/program/soffice.
    QString executable;
    // No office windows even where there is a display (tests, batch runs).
    bool headless = false;
    // The pipe to listen on; empty: a new unguessable name at every start.
    QString pipeName;
    // How long the office may take to start and answer (a start that runs out is tried once
    // more, with twice the time; three times this in all for one document, however many calls
    // it needs), and to answer one call about a document: documentTimeout,
    // plus timePerMegabyte for every megabyte of the document's file. When a limit runs out the
    // office is ended and the call fails; the next call starts a new office.
    std::chrono::milliseconds connectTimeout{20000};
    std::chrono::milliseconds documentTimeout{60000};
    std::chrono::milliseconds timePerMegabyte{2000};
    // The office's address space in bytes (0: no bound). A document that needs more fails
    // saying so, and the next call starts a new office. Two offices within the default fit a
    // node of two cores and a few GB; an office takes about 420 MB of it before any document.
    quint64 memoryLimit = quint64(2048) << 20;
    // Failures carry the office's own words after the plain ones.
    bool verbose = false;
    // Told of what went wrong without failing the call (a stored document that would not close).
    std::function<void(const QString& warning)> warning;
    // Checks a stored ODF package under its temporary name before it gets its final one; throws
    // Failure when it is not good. The office's own check (a whole package) comes first.
    std::function<void(const QString& stored, const QString& source)> verifyStored;
    // When set, every office call runs in a thread of the office's own and the caller runs this
    // while it waits (a window keeps painting); without it calls run in the caller's thread.
    std::function<void()> whileWaiting;
};

// The office is started on first use (or by startInBackground) and ended when the object is
// destroyed. One object serves one thread; several objects may run side by side. When the UNO
// plugin or LibreOffice's libraries are missing, the object reports the office as not installed
// and every call fails saying so.
std::unique_ptr<Office> makeUnoOffice(const UnoOfficeOptions& options = {});

// LibreOffice can be used: its program is found and its libraries load. Quick: starts nothing.
bool officeInstalled(const QString& executable = QString());
// What a user without LibreOffice is told, with how to install it.
QString missingOfficeAdvice();
// Why the UNO plugin did not load (empty when it did).
QString pluginLoadError();
// One more folder to look for the UNO plugin in, after the program's own folder. Only the build
// folder's tests and benchmarks, which do not live beside the plugin, call it, before any office.
void addUnoPluginFolder(const QString& folder);

// The interface between the loader and the plugin.
constexpr int UnoPluginVersion = 1;
using MakeUnoOffice = Office* (*)(const UnoOfficeOptions& options, int version);
inline constexpr const char* MakeUnoOfficeSymbol = "halvorine_make_uno_office";

} // namespace office
