/*
 * Turns the summary pipeline's current row into a typed SheetRow, and supplies the identifier text
 * and column titles that both the CSV and the XLSX writers use. Text cells lose outer spaces,
 * identifiers never take a number's notation, and dates come from either date or date-time values.
 */
#include "reports/sheetwriter.h"

#include <cmath>

namespace r200 {

namespace {

// Without the spaces at either end; a tab or a line break is the text's own and stays.
QString withoutOuterSpaces(const QString &text)
{
    // Only U+0020 is trimmed; when nothing is trimmed the same string is returned without a copy.
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text.at(first) == u' ')
        ++first;
    while (end > first && text.at(end - 1) == u' ')
        --end;
    return first == 0 && end == text.size() ? text : text.mid(first, end - first);
}

} // namespace

QString identifierText(const QVariant &value)
{
    if (value.isNull())
        return {};
    // A whole double such as 12345.0 becomes "12345"; the 1e18 bound keeps the qlonglong cast in
    // range, and fractional, infinite or non-double values fall through to toString.
    if (value.typeId() == QMetaType::Double) {
        const double v = value.toDouble();
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e18)
            return QString::number(qlonglong(v));
    }
    return withoutOuterSpaces(value.toString());
}

SheetRow sheetRow(const ResumoPipeline &resumo, bool withBoxes)
{
    // The statement joins a code and its description with a space for the printed line, so a
    // row without a chamber or a country holds " " or " Mercado Interno": a cell has neither.
    auto text = [&resumo](const char *field) {
        return withoutOuterSpaces(resumo.value(QLatin1String(field)).toString());
    };
    auto date = [&resumo](const char *field) {
        const QVariant v = resumo.value(QLatin1String(field));
        // A date-time column gives its date part, so its time of day never reaches the cell.
        return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
    };
    SheetRow r;
    r.linhaKey = resumo.value(QStringLiteral("SEQUENCIAL_LINHA"));
    r.destinoKey = resumo.value(QStringLiteral("CODIGO_PAIS"));
    r.linha = text("DESCRICAO_LINHA");
    r.destino = text("DESCRICAO_PAIS");
    r.produto = identifierText(resumo.value(QStringLiteral("CODIGO_PRODUTO")));
    r.descricao = text("DESCRICAO_PRODUTO");
    r.rastreabilidade = identifierText(resumo.value(QStringLiteral("RASTREABILIDADE")));
    r.producao = date("DATA_PRODUCAO");
    r.embalagem = date("DATA_ETIQUETA");
    r.validade = date("DATA_VALIDADE");
    r.sif = identifierText(resumo.value(QStringLiteral("CODIGO_SIF")));
    r.habilitacao = text("HABILITACAO");
    r.camara = text("DESCRICAO_CAMARA");
    r.caixas = resumo.value(QStringLiteral("CAIXAS")).toDouble();
    r.pecas = resumo.value(QStringLiteral("QTD_PC")).toDouble();
    r.pesoKg = resumo.value(QStringLiteral("PESO")).toDouble();
    // Without withBoxes the pointer stays null, and addRow in both writers then writes the summary
    // line only.
    if (withBoxes)
        r.boxes = &resumo.caixas();
    return r;
}

QStringList sheetColumnTitles(ReportOption option)
{
    // Fourteen titles. The eleventh is "Seq. Abate" only for SinteticoSeqAbate, and the last three
    // are the totals, which the CSV writer swaps for the box's columns in Analítico.
    return {QStringLiteral("Linha"),
            QStringLiteral("Destino"),
            QStringLiteral("Produto"),
            QStringLiteral("Descrição"),
            QStringLiteral("Código de Rastreabilidade"),
            QStringLiteral("Data de Produção"),
            QStringLiteral("Data de Embalagem"),
            QStringLiteral("Data de Validade"),
            QStringLiteral("SIF"),
            QStringLiteral("Habilitação"),
            option == ReportOption::SinteticoSeqAbate ? QStringLiteral("Seq. Abate") : QStringLiteral("Câmara"),
            QStringLiteral("Cx"),
            QStringLiteral("Pc"),
            QStringLiteral("Kg")};
}

} // namespace r200
