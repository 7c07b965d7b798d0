/*
 * Describes the report's thirteen code filters in one table and runs the lookups they need. Each
 * entry of kCodeFilters carries the controls' suffix, captions, flags and two statement builders.
 * The builders return fixed SQL text in which every other filter appears as a named parameter
 * through filtroOuTodos, with 0 meaning no filter. codeFilterValues gathers the current values
 * under those parameter names and keeps only the ones a statement mentions, and
 * bindCodeFilterValues binds them. describeCode turns a typed code into a description by running
 * the filter's description statement with CHAVE bound after those values.
 */
#include "reports/codefilters.h"

#include "data/veska7.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"

#include <cmath>
#include <limits>

namespace r200 {

// Whole values print through qint64 with no fraction or exponent, so 12.0 gives "12". Other values
// use up to 17 significant digits in the C locale, and NaN or infinity gives "0".
QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17);
}

// All three views of the filter come from the one value, so the edit's text, the number bound to
// statements and the stored key agree. set(f, 12) makes the text "12", which describeCode later
// reads back as code 12. The key is the value cast to int, which drops any fraction toward zero.
void ReportFilters::set(CodeFilter f, double value)
{
    CodeFilterValue &v = (*this)[f];
    v.number = value;
    v.text = plainNumber(value);
    v.storedKey = int(value);
}

// The label filter is text, so it counts as set for any text other than empty or "0"; the
// comparison uses the text as stored, without trimming.
bool ReportFilters::etiquetaFiltra() const
{
    const QString &text = (*this)[CodeFilter::Etiqueta].text;
    return text != QLatin1String("0") && !text.isEmpty();
}

namespace {

// "AND (<param> = 0 OR <column> = <param>)": the filter-or-all condition, its number bound.
QString filtroOuTodos(const char *column, const char *param)
{
    // The number is bound rather than written, so the statement text stays the same for every
    // value, and binding 0 makes the condition true. For example, ("A.CODIGO_EMPRESA",
    // "P_EMPRESA") gives " AND (:P_EMPRESA::numeric = 0 OR A.CODIGO_EMPRESA =
    // :P_EMPRESA::numeric)"; the cast gives the parameter a numeric type in both places.
    return QStringLiteral(" AND (:%2::numeric = 0 OR %1 = :%2::numeric)").arg(QLatin1String(column), QLatin1String(param));
}

// The boxes in stock: neither shipped nor cancelled and without an exit date.
QString etiquetaPickList(const ReportFilters &)
{
    // The ReportFilters argument goes unused, because every narrowing, the stock window in days
    // included, is a parameter supplied by codeFilterValues. When P_FILTRA_DATA_PRODUCAO is false
    // the date test is true for every row. Otherwise the upper bound is the day after
    // P_DATA_FINAL, exclusive, which takes in the whole last day.
    return QStringLiteral("SELECT LE.NUMERO_CAIXA \"Etiqueta\", PR.DESCRICAO \"Produto\", LE.PESO \"Peso\","
                          " LE.DATA_PRODUCAO \"Data Produção\""
                          " FROM VESKA_PCP.LOTE_ENTRADA LE"
                          " JOIN VESKA_VEN.PRODUTO PR ON LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"
                          " LEFT JOIN VESKA_MAT.CAMARA C ON LE.ID_CAMARA = C.ID_CAMARA"
                          " JOIN VESKA_VEN.LINHA L ON PR.SEQUENCIAL_LINHA = L.SEQUENCIAL_LINHA"
                          " WHERE COALESCE(LE.EXPEDIDO,0)+COALESCE(LE.CANCELADO,0) = 0"
                          " AND LE.DATA_MOVIMENTACAO_SAIDA IS NULL"
                          " AND LE.DATA_PRODUCAO >= LOCALTIMESTAMP(0) - :P_DIAS_ESTOQUE_FIM::numeric * INTERVAL '1 day'")
           + filtroOuTodos("PR.CODIGO_PRODUTO", "P_PRODUTO")
           + filtroOuTodos("COALESCE(L.CODIGO_LINHA::numeric, 0)", "P_LINHA")
           + filtroOuTodos("COALESCE(C.CODIGO_CAMARA, 0)", "P_CAMARA")
           + filtroOuTodos("COALESCE(LE.CODIGO_ALMOXARIFADO, 0)", "P_ALMOXARIFADO")
           + filtroOuTodos("COALESCE(LE.ID_PALLET, 0)", "P_PALLET")
           + QStringLiteral(" AND (NOT :P_FILTRA_DATA_PRODUCAO::boolean"
                            " OR (LE.DATA_PRODUCAO >= :P_DATA_INICIAL::date AND LE.DATA_PRODUCAO < :P_DATA_FINAL::date + 1))"
                            " ORDER BY LE.DATA_PRODUCAO DESC");
}

// Entries must stay in the order of CodeFilter, because codeFilter() indexes this array by the
// enumeration's value. Each entry gives id, suffix, caption label name, caption and initial
// description, then the numeric, feminine and header flags, then the pick-list and description
// builders. Lambdas without captures convert to the plain function pointers those two fields hold.
const std::array<CodeFilterDescriptor, kCodeFilterCount> kCodeFilters = {{
    {CodeFilter::Empresa, "Empresa", "lblEmpresa", "Empresa", "<Todas>", true, false, false,
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT CODIGO_EMPRESA \"Código Empresa\", RAZAO_SOCIAL \"Razão Social\" FROM VESKA_FIS.EMPRESA"
                               " WHERE VESKA.PERMISSAO_EMPRESA(EMPRESA.CODIGO_EMPRESA) = 1 ORDER BY CODIGO_EMPRESA");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT RAZAO_SOCIAL DESCRICAO FROM VESKA_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CHAVE"
                               " AND VESKA.PERMISSAO_EMPRESA(EMPRESA.CODIGO_EMPRESA) = 1");
     }},
    {CodeFilter::Almoxarifado, "Almoxarifado", "lblAlmoxarifado", "Almoxarifado", "<Todos>", true, false, true,
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT A.CODIGO_ALMOXARIFADO \"Código\", A.NOME \"Descrição\" FROM VESKA_MAT.ALMOXARIFADO A WHERE 1 = 1")
                + filtroOuTodos("A.CODIGO_EMPRESA", "P_EMPRESA")
                + QStringLiteral(" ORDER BY A.CODIGO_ALMOXARIFADO");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT A.NOME DESCRICAO FROM VESKA_MAT.ALMOXARIFADO A WHERE A.CODIGO_ALMOXARIFADO = :CHAVE")
                + filtroOuTodos("A.CODIGO_EMPRESA", "P_EMPRESA");
     }},
    {CodeFilter::LinhaProduto, "LinhaProduto", "lblLinhaProduto", "Linha de Produto", "<Todas>", true, false, true,
     [](const ReportFilters &) -> QString { return QStringLiteral("SELECT CODIGO_LINHA \"Código\", DESCRICAO \"Linha\" FROM VESKA_VEN.LINHA"); },
     [](const ReportFilters &) -> QString {
         // SEQUENCIAL is the column describeCode looks for; returning it makes the line filter
         // store the line's sequence number rather than the code that was typed.
         return QStringLiteral(
             "SELECT DESCRICAO, SEQUENCIAL_LINHA SEQUENCIAL FROM VESKA_VEN.LINHA WHERE CODIGO_LINHA::numeric = :CHAVE");
     }},
    {CodeFilter::Camara, "Camara", "lblCamara", "Câmara", "<Todas>", true, false, true,
     [](const ReportFilters &) -> QString {
         // The added row with code -1 lets the user pick boxes without a chamber from the same
         // list.
         return QStringLiteral("SELECT CODIGO_CAMARA \"Código\", DESCRICAO || ' - ' || CODIGO_CAMARA \"Câmara\","
                               " NUMERO_CAMARA \"Número Câmara\", ATIVO FROM VESKA_MAT.CAMARA"
                               " UNION ALL SELECT -1, ' <Sem Câmara>', 0, 0 ORDER BY \"Câmara\"");
     },
     [](const ReportFilters &) -> QString {
         // The second SELECT gives a row only when CHAVE is -1, matching the pseudo row of the
         // pick list.
         return QStringLiteral("SELECT CODIGO_CAMARA, DESCRICAO || ' - ' || CODIGO_CAMARA DESCRICAO FROM VESKA_MAT.CAMARA"
                               " WHERE CODIGO_CAMARA = :CHAVE"
                               " UNION ALL SELECT -1, ' <Sem Câmara>' WHERE -1 = :CHAVE");
     }},
    {CodeFilter::Contrato, "Contrato", "lblContrato", "Contrato", "<Todos>", true, false, true,
     [](const ReportFilters &) -> QString {
         // The company condition comes before UNION ALL, so it narrows only the real contracts and
         // the -1 "<Sem Contrato>" row is always offered.
         return QStringLiteral("SELECT ID_ORDEM_VENDA \"Odem Venda\", SUBSTR(DESCRICAO, 1, 55) \"Descrição\","
                               " NUMERO_REFERENCIA_CLIENTE \"Número ref.\" FROM VESKA_VEN.ORDEM_VENDA WHERE 1 = 1")
                + filtroOuTodos("CODIGO_EMPRESA", "P_EMPRESA")
                + QStringLiteral(" UNION ALL SELECT -1, ' <Sem Contrato>', ' ' ORDER BY \"Descrição\"");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT ID_ORDEM_VENDA, SUBSTR(DESCRICAO, 1, 55) DESCRICAO FROM VESKA_VEN.ORDEM_VENDA"
                               " WHERE ID_ORDEM_VENDA = :CHAVE")
                + filtroOuTodos("CODIGO_EMPRESA", "P_EMPRESA")
                + QStringLiteral(" UNION ALL SELECT -1, ' <Sem Contrato>' WHERE -1 = :CHAVE");
     }},
    {CodeFilter::Conservacao, "Conservacao", "lblConservacao", "Tipo Conservação", "<Todos>", true, true, true,
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT ID_TIPO_CONSERVACAO \"Código\", DESCRICAO \"Descrição\" FROM VESKA_VEN.TIPO_CONSERVACAO"
                               " ORDER BY ID_TIPO_CONSERVACAO");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT DESCRICAO FROM VESKA_VEN.TIPO_CONSERVACAO WHERE ID_TIPO_CONSERVACAO = :CHAVE");
     }},
    {CodeFilter::Produto, "Produto", "lblProduto", "Código Produto", "<Todos>", true, false, true,
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT P.CODIGO_PRODUTO \"Código Produto\", P.DESCRICAO \"Descrição\""
                               " FROM VESKA_VEN.PRODUTO P JOIN VESKA_VEN.LINHA L ON L.SEQUENCIAL_LINHA = P.SEQUENCIAL_LINHA"
                               " WHERE 1 = 1")
                + filtroOuTodos("L.CODIGO_LINHA::numeric", "P_LINHA")
                + filtroOuTodos("P.ID_TIPO_CONSERVACAO", "P_CONSERVACAO");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT P.DESCRICAO DESCRICAO FROM VESKA_VEN.PRODUTO P"
                               " JOIN VESKA_VEN.LINHA L ON L.SEQUENCIAL_LINHA = P.SEQUENCIAL_LINHA"
                               " WHERE P.CODIGO_PRODUTO = :CHAVE")
                + filtroOuTodos("L.CODIGO_LINHA::numeric", "P_LINHA")
                + filtroOuTodos("P.ID_TIPO_CONSERVACAO", "P_CONSERVACAO");
     }},
    {CodeFilter::MixProduto, "MixProduto", nullptr, "Mix de Produto", "", true, false, false,
     [](const ReportFilters &) -> QString {
         // This entry has no caption label name and an empty initial description, and it is not
         // echoed in the page header.
         return QStringLiteral("SELECT PM.ID_PRODUTO_MIX \"Código\", PM.DESCRICAO \"Descrição\" FROM VESKA_VEN.PRODUTO_MIX PM"
                               " ORDER BY PM.ID_PRODUTO_MIX ASC");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT PM.DESCRICAO FROM VESKA_VEN.PRODUTO_MIX PM WHERE PM.ID_PRODUTO_MIX = :CHAVE");
     }},
    {CodeFilter::Pallet, "Pallet", "Label1", "Pallet", "<Todas>", true, false, true,
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT P.ID_PALLET \"ID_PALLET\", P.DATA_ABERTURA \"DATA_ABERTURA\" FROM VESKA_PCP.PALLET P"
                               " ORDER BY P.DATA_ABERTURA DESC");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT P.DATA_ABERTURA DESCRICAO FROM VESKA_PCP.PALLET P WHERE P.ID_PALLET = :CHAVE");
     }},
    {CodeFilter::Etiqueta, "Etiqueta", "Label3", "Etiqueta", "<Todas>", false, false, true, etiquetaPickList,
     [](const ReportFilters &) -> QString {
         // The bound CHAVE is cast to text for the comparison with NUMERO_CAIXA. This is the one
         // entry whose numeric flag is false, and its pick list comes from etiquetaPickList.
         return QStringLiteral("SELECT PR.DESCRICAO || '-' || TO_CHAR(LE.DATA_PRODUCAO, 'DD/MM/YYYY') DESCRICAO"
                               " FROM VESKA_PCP.LOTE_ENTRADA LE"
                               " JOIN VESKA_VEN.PRODUTO PR ON LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"
                               " WHERE LE.NUMERO_CAIXA = :CHAVE::text");
     }},
    {CodeFilter::Destino, "Destino", "lblDestino", "Destino", "<Todos>", true, false, true,
     [](const ReportFilters &) -> QString {
         return QStringLiteral(
             "SELECT P.CODIGO_PAIS \"Código\", P.DESCRICAO \"Descrição\" FROM VESKA_FIS.PAIS P ORDER BY P.DESCRICAO ASC");
     },
     [](const ReportFilters &) -> QString { return QStringLiteral("SELECT P.DESCRICAO FROM VESKA_FIS.PAIS P WHERE P.CODIGO_PAIS = :CHAVE"); }},
    {CodeFilter::OrdemProducao, "OrdemProducao", "lblOrdemProducao", "Ordem de Produção", "<Todos>", true, true, true,
     [](const ReportFilters &) -> QString {
         // Production orders are narrowed only by company, with the latest scheduling date first.
         return QStringLiteral("SELECT TP.ID_TABELA_PCP \"Código\", TP.DESCRICAO \"Descrição\", TP.DATA_PROGRAMACAO \"Data Programação\","
                               " LP.DESCRICAO \"Linha Produção\" FROM VESKA_PCP.TABELA_PCP TP"
                               " JOIN VESKA_PCP.LINHA_PRODUCAO LP ON TP.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO WHERE 1 = 1")
                + filtroOuTodos("TP.CODIGO_EMPRESA", "P_EMPRESA")
                + QStringLiteral(" ORDER BY TP.DATA_PROGRAMACAO DESC");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT TP.DESCRICAO DESCRICAO FROM VESKA_PCP.TABELA_PCP TP"
                               " JOIN VESKA_PCP.LINHA_PRODUCAO LP ON TP.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO"
                               " WHERE TP.ID_TABELA_PCP = :CHAVE")
                + filtroOuTodos("TP.CODIGO_EMPRESA", "P_EMPRESA");
     }},
    {CodeFilter::OrdemVenda, "OrdemVenda", "lblOrdemVenda", "Ordem de Venda", "<Todos>", true, false, true,
     [](const ReportFilters &) -> QString {
         // The sales-order list is narrowed by destination country and by company, and each
         // condition is skipped when its value is 0.
         return QStringLiteral("SELECT OV.ID_ORDEM_VENDA \"Código\", OV.DESCRICAO \"Descrição\" FROM VESKA_VEN.ORDEM_VENDA OV"
                               " JOIN VESKA_FIS.PAIS P ON OV.PAIS_DESTINO = P.ID_PAIS WHERE 1 = 1")
                + filtroOuTodos("P.CODIGO_PAIS", "P_DESTINO")
                + filtroOuTodos("OV.CODIGO_EMPRESA", "P_EMPRESA")
                + QStringLiteral(" ORDER BY OV.DATA_CRIACAO DESC");
     },
     [](const ReportFilters &) -> QString {
         return QStringLiteral("SELECT OV.DESCRICAO DESCRICAO FROM VESKA_VEN.ORDEM_VENDA OV"
                               " JOIN VESKA_FIS.PAIS P ON OV.PAIS_DESTINO = P.ID_PAIS WHERE OV.ID_ORDEM_VENDA = :CHAVE")
                + filtroOuTodos("P.CODIGO_PAIS", "P_DESTINO")
                + filtroOuTodos("OV.CODIGO_EMPRESA", "P_EMPRESA");
     }},
}};

// The text of a code edit as a 32-bit integer: leading blanks allowed, nothing after the digits.
int textToInteger(const CodeFilterDescriptor &filter, const QString &text)
{
    // Only leading blanks are skipped. The rest is what gets parsed, while the error message
    // quotes the text exactly as typed.
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const QString t = text.mid(i);
    bool ok = false;
    // Parsing into a 64-bit value first lets the range test see numbers too big for an int,
    // instead of letting them wrap.
    const qlonglong v = t.toLongLong(&ok);
    // Rejects empty text, an explicit plus sign, anything the parse refuses and anything outside
    // the 32-bit range. For example, " 42" gives 42, while "+5" and "3000000000" both throw.
    if (!ok || t.isEmpty() || t.startsWith(QLatin1Char('+')) || v < std::numeric_limits<int>::min()
        || v > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("%1: '%2' não é um número inteiro. Digite o código só com algarismos, ou 0 para não "
                                   "filtrar.")
                        .arg(QString::fromUtf8(filter.caption), text));
    return int(v);
}

} // namespace

QVariantHash codeFilterValues(const ReportFilters &f, const QString &statement)
{
    // A non-finite day count is bound as 0 rather than passed on.
    const double dias = f.diasEstoqueFim;
    // The date flag is true only when the range is switched on and both dates are valid, which is
    // what the statements' date test expects.
    const QVariantHash all{
        {QStringLiteral("P_EMPRESA"), f.number(CodeFilter::Empresa)},
        {QStringLiteral("P_LINHA"), f.number(CodeFilter::LinhaProduto)},
        {QStringLiteral("P_CONSERVACAO"), f.number(CodeFilter::Conservacao)},
        {QStringLiteral("P_PRODUTO"), f.number(CodeFilter::Produto)},
        {QStringLiteral("P_CAMARA"), f.number(CodeFilter::Camara)},
        {QStringLiteral("P_ALMOXARIFADO"), f.number(CodeFilter::Almoxarifado)},
        {QStringLiteral("P_PALLET"), f.number(CodeFilter::Pallet)},
        {QStringLiteral("P_DESTINO"), f.number(CodeFilter::Destino)},
        {QStringLiteral("P_DIAS_ESTOQUE_FIM"), std::isfinite(dias) ? dias : 0.0},
        {QStringLiteral("P_FILTRA_DATA_PRODUCAO"),
         f.dataProducao && f.dataProducaoIni.isValid() && f.dataProducaoFim.isValid()},
        {QStringLiteral("P_DATA_INICIAL"), f.dataProducaoIni},
        {QStringLiteral("P_DATA_FINAL"), f.dataProducaoFim},
    };
    // Only names the statement mentions are kept, so each statement gets values just for the
    // parameters it has. The description statement's CHAVE is not in this set and is bound
    // separately.
    const QSet<QString> mentioned = sql::mentionedParams(statement);
    QVariantHash values;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (mentioned.contains(it.key()))
            values.insert(it.key(), it.value());
    }
    return values;
}

void bindCodeFilterValues(sql::Query &q, const ReportFilters &f)
{
    // The names come from the query's current SQL text, so setSql must be called before this.
    const QVariantHash values = codeFilterValues(f, q.sqlText());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.setParam(it.key(), it.value());
}

QString CodeFilterDescriptor::allCaption() const
{
    // The feminine flag picks the gendered word; Camara, for example, gets "<Todas>".
    return feminine ? QStringLiteral("<Todas>") : QStringLiteral("<Todos>");
}

QString CodeFilterDescriptor::notFoundMessage() const
{
    // The message uses the suffix rather than the caption: for Camara it reads "ATENÇÃO! Camara
    // não localizada.Por favor verifique."
    return QStringLiteral("ATENÇÃO! ") + suffixName()
           + (feminine ? QStringLiteral(" não localizada") : QStringLiteral(" não localizado"))
           + QStringLiteral(".Por favor verifique.");
}

const std::array<CodeFilterDescriptor, kCodeFilterCount> &codeFilters()
{
    return kCodeFilters;
}

const CodeFilterDescriptor &codeFilter(CodeFilter id)
{
    // Relies on kCodeFilters being in CodeFilter order, with the id's value as the index.
    return kCodeFilters[size_t(id)];
}

const CodeFilterDescriptor *codeFilterBySuffix(const QString &suffix)
{
    // A linear, case-sensitive search over the entries; the first one whose suffix equals the
    // argument is returned.
    for (const CodeFilterDescriptor &d : kCodeFilters) {
        if (suffix == QLatin1String(d.suffix))
            return &d;
    }
    return nullptr;
}

std::optional<CodeDescription> describeCode(sql::Connection &connection, CodeFilter id, const ReportFilters &filters)
{
    const CodeFilterDescriptor &d = codeFilter(id);
    const QString &typed = filters[id].text;
    const QString t = typed.trimmed();
    // Blank or "0" means no filter and is answered with the all-caption and key 0, without
    // touching the database; only the trimmed text is tested here.
    if (t.isEmpty() || t == QLatin1String("0"))
        return CodeDescription{d.allCaption(), 0};

    // Throws before any query is built when the text is not a whole number.
    const int chave = textToInteger(d, typed);
    sql::Query q(connection);
    // Order matters here: the statement is set before the filters are bound, because binding reads
    // the statement's text, and CHAVE is set afterwards.
    q.setSql(d.descriptionSql(filters));
    bindCodeFilterValues(q, filters);
    q.setParam(QStringLiteral("CHAVE"), chave);
    q.open();
    // No row means the code does not exist or is excluded by the conditions the statement applies,
    // and the caller gets std::nullopt.
    if (q.isEmpty())
        return std::nullopt;
    const sql::Field *sequencial = q.findField(QStringLiteral("SEQUENCIAL"));
    // Only the line filter's statement returns SEQUENCIAL, so every other filter stores the code
    // that was typed: a chamber typed as "-1" stores -1.
    return CodeDescription{q.fieldByName(QStringLiteral("DESCRICAO")).asString(), sequencial ? sequencial->asInteger() : chave};
}

double defaultWarehouse(sql::Connection &connection, double company)
{
    // A company of 0 is replaced by EmpresaAtual's value for this connection before the lookup.
    const double empresa = company == 0 ? EmpresaAtual(connection).toDouble() : company;
    sql::Query q(connection);
    q.setSql(QStringList{QStringLiteral("SELECT P.ALMOXARIFADO_PADRAO FROM VESKA_VEN.PARAMETROS P"),
                         QStringLiteral(" WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA")});
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    q.open();
    // When the company has no parameter row, the result is 0, the value that leaves the warehouse
    // filter at all.
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("ALMOXARIFADO_PADRAO")).asFloat();
}

} // namespace r200
