#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

class QDateTime;
class QFile;
struct libdeflate_compressor;

namespace r200::report {

// Fixed-point figures without trailing zeros ("12.5", "-3", "0.06"), fast: a page holds
// thousands of them. `decimals` is 0 to 4.
template<class Bytes>
void appendPdfNumber(Bytes &out, double value, int decimals)
{
    static constexpr qint64 kScale[] = {1, 10, 100, 1000, 10000};
    qint64 scaled = qRound64(value * double(kScale[decimals]));
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    char digits[24];
    int n = 0;
    qint64 whole = scaled / kScale[decimals];
    qint64 fraction = scaled % kScale[decimals];
    int fractionDigits = decimals;
    while (fractionDigits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --fractionDigits;
    }
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n)
        out += digits[--n];
    if (fractionDigits > 0) {
        out += '.';
        char decimalsText[8];
        for (int i = fractionDigits - 1; i >= 0; --i) {
            decimalsText[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        out.append(decimalsText, fractionDigits);
    }
}

// A 16-bit value as four upper-case hex digits, as glyph codes and UTF-16 units are written.
template<class Bytes>
void appendPdfHex4(Bytes &out, quint32 value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char text[4] = {kHex[(value >> 12) & 15], kHex[(value >> 8) & 15], kHex[(value >> 4) & 15], kHex[value & 15]};
    out.append(text, 4);
}

// A date as the document information writes it: "D:20240305143000-03'00'".
QByteArray pdfDate(const QDateTime &when);

// Deflates streams (zlib format, as /FlateDecode reads them) at libdeflate's fastest level.
class PdfCompressor
{
public:
    PdfCompressor();
    ~PdfCompressor();
    PdfCompressor(const PdfCompressor &) = delete;
    PdfCompressor &operator=(const PdfCompressor &) = delete;

    QByteArray compress(const QByteArray &data) { return compress(data.constData(), size_t(data.size())); }
    QByteArray compress(const char *data, size_t length);

private:
    libdeflate_compressor *m_handle;
};

// The file as it is written: objects appended in any order of their numbers, each one's offset
// kept for the cross-reference table that finish() writes. Every write that the file refuses
// throws r200::Error with the file's reason.
class PdfOutput
{
public:
    explicit PdfOutput(QFile &file) : m_file(file) {}

    void write(const QByteArray &bytes);
    void object(qint64 number, const QByteArray &body);
    // A stream already compressed with PdfCompressor; `dictionaryEntries` go after /Filter.
    void stream(qint64 number, const QByteArray &dictionaryEntries, const QByteArray &compressed);
    // The cross-reference table and the trailer; throws when an object below the highest
    // number written was never written.
    void finish(qint64 root, qint64 info, const QByteArray &id);

private:
    void beginObject(qint64 number);

    QFile &m_file;
    qint64 m_offset = 0;
    std::vector<qint64> m_offsets;
};

} // namespace r200::report
