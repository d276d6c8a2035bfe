/*
 * Builds a PNG byte by byte: random RGB rows, each led by a filter byte, put into zlib stored
 * blocks and wrapped in IHDR, IDAT and IEND chunks, each with its length and checksum.
 */
#include "Images.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <array>
#include <vector>

namespace {

quint32 crc32(const QByteArray& data)
{
    // The lookup table is built once, at the first call, and shared by every later call.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    // The length counts only the data, while the checksum covers type and data; IEND, with no
    // data, has length 0 and the checksum of its four type bytes.
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

} // namespace

QByteArray noisePng(int width, int height)
{
    const qsizetype rowSize = 1 + qsizetype(width) * 3;
    // Rounds up to whole 32-bit words: width 2 and height 3 give rows of 7 bytes, 21 bytes in all,
    // so 6 words; rows keeps the first 21 bytes.
    std::vector<quint32> random(size_t(rowSize * height + 3) / 4);
    QRandomGenerator::global()->fillRange(random.data(), qsizetype(random.size()));
    QByteArray rows(reinterpret_cast<const char*>(random.data()), rowSize * height);
    // Each row starts with its filter: none.
    for (qsizetype at = 0; at < rows.size(); at += rowSize)
        rows[at] = 0;
    // Eight bits per channel, RGB, no interlace; the rows in zlib's stored blocks.
    const QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress puts a four-byte length before the zlib stream; mid(4) drops it, leaving the plain
    // stream that IDAT holds.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows, 0).mid(4))
           + chunk("IEND", {});
}
