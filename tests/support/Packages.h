#pragma once
// ODF packages made by hand, without an office, for tests and benchmarks of the package engine.
#include "OfficeFixtures.h"

#include <QString>
#include <vector>

// A small ODF text package (or template) with the given properties, made with zip as the
// format wants it: "mimetype" first and stored. Throws std::runtime_error when zip fails.
void makePackage(const QString& path, const Meta& meta, bool tmpl = false);
// The same for any ODF media type (the content stays a text body: the engine never reads it).
void makeOdfPackage(const QString& path, const Meta& meta, const QString& mediaType);

// A small Office Open XML package of the kind that path's extension names (.docx, .xlsx, .pptx,
// and their macro and template forms), with docProps/core.xml holding meta, or without one;
// coreType names the core part's relationship type where it is not the standard one.
void makeOoxmlPackage(const QString& path, const Meta* meta, const QString& coreType = {});

// A flat ODF document of the given media type; something before and after office:meta, and
// no office:meta when meta is null.
QByteArray flatOdf(const Meta* meta, const QString& mediaType);

// The bytes of a file (empty when it cannot be read); a file written whole (false when not).
QByteArray fileBytes(const QString& path);
bool writeBytes(const QString& path, const QByteArray& data);

// A member of a ZIP file as stored: its raw (compressed) bytes and the directory's facts.
struct ZipMember {
    QByteArray name;
    quint32 crc = 0;
    quint64 size = 0;
    int method = 0;
    QByteArray raw, data;
};
// Every member in order; empty when path is no ZIP file.
std::vector<ZipMember> zipMembers(const QString& path);
