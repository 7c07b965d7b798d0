#include "reports/sheetcsv.h"

#include "platform/core/errors.h"


namespace r200 {

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// A number with the decimal comma and no grouping: what a spreadsheet reads back as a number.
QString numberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (decimals > 0)
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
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
        field(t);
    endLine();
}

void CsvSheetWriter::field(const QString &text)
{
    if (m_lineStarted)
        m_buffer.append(';');
    m_lineStarted = true;
    static const QString special = QStringLiteral(";\"\r\n");
    bool quote = false;
    for (QChar c : text) {
        if (special.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        m_buffer.append(text.toUtf8());
        return;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    m_buffer.append('"').append(quoted.toUtf8()).append('"');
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
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_file.fileName(), m_file.errorString()));
    m_buffer.clear();
}

void CsvSheetWriter::addRow(const SheetRow &r)
{
    ++m_summaryRows;
    m_boxes += qint64(r.caixas);
    auto keyColumns = [this, &r] {
        for (const QString &v : {r.linha, r.destino, r.produto, r.descricao, r.rastreabilidade, dateText(r.producao),
                                 dateText(r.embalagem), dateText(r.validade), r.sif, r.habilitacao, r.camara})
            field(v);
    };
    if (!m_analitico) {
        keyColumns();
        field(numberText(r.caixas, 0));
        field(numberText(r.pecas, 0));
        field(numberText(r.pesoKg, 3));
        endLine();
        return;
    }
    if (!r.boxes)
        return;
    for (const ResumoPipeline::Caixa &c : *r.boxes) {
        keyColumns();
        field(identifierText(c.numero));
        field(identifierText(c.sequenciaAbate));
        field(c.pecas.isNull() ? QString() : numberText(c.pecas.toDouble(), 0));
        field(numberText(c.pesoKg, 3));
        endLine();
    }
}

void CsvSheetWriter::finish(const SheetRunInfo &)
{
    flush();
    if (!m_file.flush())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_file.fileName(), m_file.errorString()));
    m_file.close();
}

} // namespace r200
