#pragma once
// Plain words for the common ways an office call fails, the same in the window and the batch.
// The office's own text stays in the failure's detail, for whoever wants to see it.
#include "office/OfficeFailure.h"

#include <QString>

namespace office {

// "permission denied", "disk full", "file not found", ...; empty for Other.
QString plainWords(Reason reason);
// The reason of a system error number (EACCES, ENOSPC, ENOENT, ...); Other when none fits.
Reason reasonOfErrno(int error);
// The reason of an office error code (the "0x..." of its input/output failures); Other when none fits.
Reason reasonOfOfficeCode(quint32 code);
// The office error code quoted in one of its messages ("... failed: 0xc10(Error Area:Io ...)"); 0 when none.
quint32 officeCodeIn(const QString& message);
// Why writing a new file into folder fails, found out by looking: missing folder, no write
// permission, no room for about bytes more (the file system's free room, then room asked for
// as a file would, which meets quotas too). Other when it looks fine.
Reason reasonOfFolder(const QString& folder, qint64 bytes);

// "<what>: <plain words>", and with verbose the office's own text after it.
OfficeFailure failureOf(const QString& what, Reason reason, const QString& detail, bool verbose);

} // namespace office
