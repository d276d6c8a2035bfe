#pragma once
// Word, Excel and PowerPoint 97-2003 documents and templates (.doc .dot .xls .xlt .ppt .pot
// .pps): compound files whose summary property set holds the four properties. Opened, checked
// (encrypted and signed documents are told apart), read, and changed with every other stream,
// storage and property kept, the result read back by both readers.
#include "package/CompoundFile.h"
#include "package/Package.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace package::compound {

struct Document {
    // Checks the container and tells what kind of document it holds. Throws Error: Damaged
    // (the container, or two readers that read it differently), NotTextDocument (no Word,
    // Excel or PowerPoint document).
    explicit Document(QByteArray data);

    std::shared_ptr<const File> file;
    QString mediaType;
    bool encrypted = false;
    bool signedDocument = false;

    // The four properties (empty when the document has no summary set). Throws Error(MalformedMeta).
    Properties read() const;
    // The whole new file, read back and verified. Throws Error.
    QByteArray change(const Changes& changes) const;
};

} // namespace package::compound
