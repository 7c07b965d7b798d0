#include "reports/sheetcsv.h"

#include "platform/core/errors.h"
#include "platform/core/fileerror.h"


namespace r200 {

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

// ISO 8601: every import reads it as a date, whatever its language and whether or not it
// looks for "special numbers" (LibreOffice's default does not, and keeps 03/11/2026 as text).
QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// A number with the decimal comma and no grouping, as a Brazilian spreadsheet reads numbers.
QString numberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (decimals > 0)
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

// Whether a field must be quoted for an import that splits on any of tab, comma and semicolon
// (LibreOffice's first offer): it holds one of them, a quote or a line break; or it starts with
// a zero, which an import that keeps quoted fields as text keeps.
bool needsQuotes(const QString &text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u';':
        case u',':
        case u'\t':
        case u'"':
        case u'\r':
        case u'\n':
            return true;
        default:
            break;
        }
    }
    return text.size() > 1 && text.at(0) == u'0' && text.at(1).isDigit();
}

// Whether an import would take the text for a formula (CSV injection). A sign alone, the
// report's mark for "no code", is not one.
bool startsLikeAFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.at(0).unicode()) {
    case u'+':
    case u'-':
        return text.size() > 1;
    case u'=':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

} // namespace

CsvSheetWriter::CsvSheetWriter(const QString &fileName, ReportOption option)
    : m_file(fileName)
    , m_analitico(option == ReportOption::Analitico)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, m_file.errorString()));
    m_buffer.reserve(kFlushBytes + 4096);
    m_buffer.append("\xEF\xBB\xBF");
    QStringList titles = sheetColumnTitles(option);
    if (m_analitico) {
        // A line is one box: the row's own counts would repeat, the box's stand instead.
        titles.resize(titles.size() - 3);
        titles << QStringLiteral("Etiqueta") << QStringLiteral("Seq. Abate") << QStringLiteral("Pc")
               << QStringLiteral("Kg");
    }
    for (const QString &t : titles)
        textField(t);
    endLine();
}

void CsvSheetWriter::rawField(const QString &text)
{
    if (m_lineStarted)
        m_buffer.append(';');
    m_lineStarted = true;
    if (!needsQuotes(text)) {
        m_buffer.append(text.toUtf8());
        return;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    m_buffer.append('"').append(quoted.toUtf8()).append('"');
}

void CsvSheetWriter::textField(const QString &text)
{
    rawField(startsLikeAFormula(text) ? QString(u'\'' + text) : text);
}

void CsvSheetWriter::numberField(double value, int decimals)
{
    rawField(numberText(value, decimals));
}

void CsvSheetWriter::endLine()
{
    m_buffer.append("\r\n");
    m_lineStarted = false;
    if (m_buffer.size() >= kFlushBytes)
        flush();
}

void CsvSheetWriter::flush()
{
    if (m_file.write(m_buffer) != m_buffer.size())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_file.fileName(), fileErrorText(m_file)));
    m_buffer.clear();
}

void CsvSheetWriter::addRow(const SheetRow &r)
{
    ++m_summaryRows;
    m_boxes += qint64(r.caixas);
    auto keyColumns = [this, &r] {
        for (const QString &v : {r.linha, r.destino, r.produto, r.descricao, r.rastreabilidade})
            textField(v);
        for (const QDate &d : {r.producao, r.embalagem, r.validade})
            rawField(dateText(d));
        for (const QString &v : {r.sif, r.habilitacao, r.camara})
            textField(v);
    };
    if (!m_analitico) {
        keyColumns();
        numberField(r.caixas, 0);
        numberField(r.pecas, 0);
        numberField(r.pesoKg, 3);
        endLine();
        return;
    }
    if (!r.boxes)
        return;
    // The row's columns are the same on each of its boxes' lines: encoded once.
    QByteArray keyBytes;
    for (const ResumoPipeline::Caixa &c : *r.boxes) {
        if (keyBytes.isEmpty()) {
            const qsizetype start = m_buffer.size();
            keyColumns();
            keyBytes = m_buffer.mid(start);
        } else {
            m_buffer.append(keyBytes);
            m_lineStarted = true;
        }
        textField(identifierText(c.numero));
        textField(identifierText(c.sequenciaAbate));
        if (c.pecas.isNull())
            rawField(QString());
        else
            numberField(c.pecas.toDouble(), 0);
        numberField(c.pesoKg, 3);
        endLine();
    }
}

void CsvSheetWriter::finish(const SheetRunInfo &)
{
    flush();
    if (!m_file.flush())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_file.fileName(), fileErrorText(m_file)));
    m_file.close();
}

} // namespace r200
