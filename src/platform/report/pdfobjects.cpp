/*
 * Writes the low-level pieces of a PDF file: dates in the form the information dictionary uses,
 * zlib-deflated stream data, and numbered objects appended to a file with their byte offsets
 * recorded. PdfOutput keeps a running count of the bytes written through write(), so beginObject()
 * can store where each object starts. finish() then turns those offsets into the cross-reference
 * table and trailer, so it must come after every object is written. PdfCompressor holds one
 * libdeflate compressor for its whole life and reuses it for each compress() call.
 */
#include "platform/report/pdfobjects.h"

#include "platform/core/errors.h"
#include "platform/core/fileerror.h"

#include <QDateTime>
#include <QFile>

#include <libdeflate.h>

#include <cstdlib>

namespace r200::report {

namespace {

// libdeflate's fastest level: the report's compact pages compress to 2.6 KB instead of 2.3 KB
// at level 6 (the file 15 % larger, still a third smaller than Qt's at level 6), for 70 % of the
// CPU a page takes (bench/engine.sh).
constexpr int kCompressionLevel = 1;

} // namespace

QByteArray pdfDate(const QDateTime &when)
{
    // Converts to local time so the written digits and the offset describe the same clock;
    // offsetFromUtc() is in seconds, here turned into minutes.
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    QByteArray date = "D:" + local.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (offset == 0)
        return date + 'Z';
    date += offset > 0 ? '+' : '-';
    // An offset of -180 minutes writes '-', then 180 / 60 = 03 and 180 % 60 = 00, giving -03'00';
    // UTC got a bare Z above.
    return date + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') + '\''
        + QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0') + '\'';
}

PdfCompressor::PdfCompressor() : m_handle(libdeflate_alloc_compressor(kCompressionLevel))
{
    if (!m_handle)
        throw Error(QStringLiteral("sem memória para comprimir o PDF"));
}

PdfCompressor::~PdfCompressor()
{
    libdeflate_free_compressor(m_handle);
}

QByteArray PdfCompressor::compress(const char *data, size_t length)
{
    // The buffer is sized to libdeflate's bound for this input length, so the output always has
    // room; the result is then cut to the bytes produced.
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(m_handle, length)), Qt::Uninitialized);
    const size_t size = libdeflate_zlib_compress(m_handle, data, length, out.data(), size_t(out.size()));
    if (size == 0)
        throw Error(QStringLiteral("falha ao comprimir o PDF"));
    out.truncate(qsizetype(size));
    return out;
}

void PdfOutput::write(const QByteArray &bytes)
{
    if (m_file.write(bytes) != bytes.size())
        throw Error(fileErrorText(m_file));
    // m_offset grows only after a whole write succeeds, so it is the offset counted from the first
    // byte written through this object.
    m_offset += bytes.size();
}

void PdfOutput::beginObject(qint64 number)
{
    // Numbers may arrive in any order; the table grows to the highest number seen, and -1 marks a
    // slot not yet written.
    if (size_t(number) >= m_offsets.size())
        m_offsets.resize(size_t(number) + 1, -1);
    // The offset is taken before the "N 0 obj" header, which is where a cross-reference entry
    // points.
    m_offsets[size_t(number)] = m_offset;
    write(QByteArray::number(number) + " 0 obj\n");
}

void PdfOutput::object(qint64 number, const QByteArray &body)
{
    beginObject(number);
    write(body + "\nendobj\n");
}

void PdfOutput::stream(qint64 number, const QByteArray &dictionaryEntries, const QByteArray &compressed)
{
    beginObject(number);
    // /Length is the size of the compressed data, the bytes between "stream\n" and "\nendstream".
    write("<< /Length " + QByteArray::number(compressed.size()) + " /Filter /FlateDecode" + dictionaryEntries
          + " >>\nstream\n");
    write(compressed);
    write("\nendstream\nendobj\n");
}

void PdfOutput::finish(qint64 root, qint64 info, const QByteArray &id)
{
    const qint64 xrefAt = m_offset;
    // The count is the highest object number plus one, and entry 0 is the free head of the list.
    QByteArray table = "xref\n0 " + QByteArray::number(qint64(m_offsets.size())) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < m_offsets.size(); ++i) {
        if (m_offsets[i] < 0)
            throw Error(QStringLiteral("objeto %1 do PDF não foi escrito").arg(i));
        table += QByteArray::number(m_offsets[i]).rightJustified(10, '0') + " 00000 n \n";
        // Each entry is 20 bytes, so the table is written in pieces of about 1 MiB rather than
        // built whole for a file with millions of objects.
        if (table.size() > (1 << 20)) {
            write(table);
            table.clear();
        }
    }
    // startxref points at xrefAt, taken before the first piece of the table went out.
    table += "trailer\n<< /Size " + QByteArray::number(qint64(m_offsets.size())) + " /Root "
        + QByteArray::number(root) + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id
        + ">] >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    write(table);
    if (!m_file.flush())
        throw Error(fileErrorText(m_file));
}

} // namespace r200::report
