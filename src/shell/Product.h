#pragma once
// Names and addresses of the product, kept in one place.
#include <QString>

namespace product {

inline const QString Name = QStringLiteral("Halvorine Batch Document Metadata Changer");
inline const QString Vendor = QStringLiteral("Vantorel");

// Build stamps that start every location text of a failure report.
inline const QString WindowStamp = QStringLiteral("Quillmark2021/08/31");
inline const QString ScanStamp = QStringLiteral("Tessaline2021/08/31");

inline const QString SupportAddress = QStringLiteral("support@vantorel.example.com");
inline const QString HomePage = QStringLiteral("https://www.vantorel.example.com/");
inline const QString ContactPage = QStringLiteral("https://www.vantorel.example.com/contact");
inline const QString OfficeDownloadPage = QStringLiteral("https://www.libreoffice.org/download/download/");

} // namespace product
