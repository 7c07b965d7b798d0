/*
 * Builds the SQL text for the report's code-filter lookups as plain strings, writing the other
 * filters' values into the text as literals. pickListSql returns the statement that fills one
 * filter's lookup list, and descriptionSql the statement that fetches one code's description. Both
 * choose their statement by comparing the suffix with each known name in turn, then narrow it with
 * the current FiltrosRastreabilidade. Numbers go through sqlNumber and dates through dateLiteral,
 * so the text is produced from the values themselves, and filtroOuTodos drops a condition entirely
 * when its filter is 0.
 */
#include "reports/catalogo.h"

#include <cmath>

namespace r200 {

QString sqlNumber(double value)
{
    // NaN and infinities have no SQL literal form, so they become 0, which filtroOuTodos treats as
    // no filter.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The 1e15 bound keeps the cast to qint64 well inside its range; larger whole values take the
    // 'g' branch below.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // QString::number writes in the C locale, so the decimal separator is a point whatever the
    // user's locale is.
    return QString::number(value, 'g', 17);
}

namespace {

// "AND <column> = <number>", or nothing when the number is 0: the filter-or-all condition.
QString filtroOuTodos(const QString &column, double value)
{
    // With column "A.CODIGO_EMPRESA" and value 12 the result is " AND A.CODIGO_EMPRESA = 12"; with
    // value 0 the caller's text gets nothing appended and the column goes unfiltered.
    return value == 0 ? QString() : QStringLiteral(" AND ") + column + QStringLiteral(" = ") + sqlNumber(value);
}

QString dateLiteral(const QDate &d)
{
    // Writes an SQL DATE literal in year-month-day form from the QDate itself, so the user's
    // locale has no effect on it.
    return QStringLiteral("DATE '") + d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

} // namespace

// Each branch is an exact, case-sensitive match on the suffix. The statements that take optional
// conditions start from "WHERE 1 = 1", so every appended " AND ..." fits whether or not another
// condition precedes it.
QString pickListSql(const QString &suffix, const FiltrosRastreabilidade &f)
{
    if (suffix == QLatin1String("Empresa"))
        return QStringLiteral("SELECT CODIGO_EMPRESA \"Código Empresa\", RAZAO_SOCIAL \"Razão Social\" FROM VESKA_FIS.EMPRESA"
                              " WHERE VESKA.PERMISSAO_EMPRESA(EMPRESA.CODIGO_EMPRESA) = 1 ORDER BY CODIGO_EMPRESA");
    if (suffix == QLatin1String("Almoxarifado"))
        return QStringLiteral("SELECT A.CODIGO_ALMOXARIFADO \"Código\", A.NOME \"Descrição\" FROM VESKA_MAT.ALMOXARIFADO A WHERE 1 = 1")
               + filtroOuTodos(QStringLiteral("A.CODIGO_EMPRESA"), f.empresa) + QStringLiteral(" ORDER BY A.CODIGO_ALMOXARIFADO");
    if (suffix == QLatin1String("LinhaProduto"))
        return QStringLiteral("SELECT CODIGO_LINHA \"Código\", DESCRICAO \"Linha\" FROM VESKA_VEN.LINHA");
    // The UNION ALL adds a row with code -1 for boxes without a chamber. The final ORDER BY sorts
    // the whole union, so that row takes its place among the others by its label.
    if (suffix == QLatin1String("Camara"))
        return QStringLiteral("SELECT CODIGO_CAMARA \"Código\", DESCRICAO || ' - ' || CODIGO_CAMARA \"Câmara\","
                              " NUMERO_CAMARA \"Número Câmara\", ATIVO FROM VESKA_MAT.CAMARA"
                              " UNION ALL SELECT -1, ' <Sem Câmara>', 0, 0 ORDER BY \"Câmara\"");
    // Like the chamber list, the contract list gets a -1 row. The company condition sits before
    // UNION ALL, so it narrows only the real contracts and never removes the added row.
    if (suffix == QLatin1String("Contrato"))
        return QStringLiteral("SELECT ID_ORDEM_VENDA \"Odem Venda\", SUBSTR(DESCRICAO, 1, 55) \"Descrição\","
                              " NUMERO_REFERENCIA_CLIENTE \"Número ref.\" FROM VESKA_VEN.ORDEM_VENDA WHERE 1 = 1")
               + filtroOuTodos(QStringLiteral("CODIGO_EMPRESA"), f.empresa)
               + QStringLiteral(" UNION ALL SELECT -1, ' <Sem Contrato>', ' ' ORDER BY \"Descrição\"");
    if (suffix == QLatin1String("Conservacao"))
        return QStringLiteral("SELECT ID_TIPO_CONSERVACAO \"Código\", DESCRICAO \"Descrição\" FROM VESKA_VEN.TIPO_CONSERVACAO"
                              " ORDER BY ID_TIPO_CONSERVACAO");
    // The product list is narrowed by both the line filter and the conservation filter; either one
    // left at 0 adds nothing.
    if (suffix == QLatin1String("Produto"))
        return QStringLiteral("SELECT P.CODIGO_PRODUTO \"Código Produto\", P.DESCRICAO \"Descrição\""
                              " FROM VESKA_VEN.PRODUTO P JOIN VESKA_VEN.LINHA L ON L.SEQUENCIAL_LINHA = P.SEQUENCIAL_LINHA"
                              " WHERE 1 = 1")
               + filtroOuTodos(QStringLiteral("L.CODIGO_LINHA::numeric"), f.linhaProduto)
               + filtroOuTodos(QStringLiteral("P.ID_TIPO_CONSERVACAO"), f.conservacao);
    if (suffix == QLatin1String("MixProduto"))
        return QStringLiteral("SELECT PM.ID_PRODUTO_MIX \"Código\", PM.DESCRICAO \"Descrição\" FROM VESKA_VEN.PRODUTO_MIX PM"
                              " ORDER BY PM.ID_PRODUTO_MIX ASC");
    if (suffix == QLatin1String("Pallet"))
        return QStringLiteral("SELECT P.ID_PALLET \"ID_PALLET\", P.DATA_ABERTURA \"DATA_ABERTURA\" FROM VESKA_PCP.PALLET P"
                              " ORDER BY P.DATA_ABERTURA DESC");
    // The stock window counts back from the current time. With diasEstoqueFim 30 the condition
    // reads "LOCALTIMESTAMP(0) - 30 * INTERVAL '1 day'", and a non-finite count is written as 0.
    if (suffix == QLatin1String("Etiqueta")) {
        // The boxes in stock: neither shipped nor cancelled and without an exit date.
        QString sql = QStringLiteral(
                          "SELECT LE.NUMERO_CAIXA \"Etiqueta\", PR.DESCRICAO \"Produto\", LE.PESO \"Peso\","
                          " LE.DATA_PRODUCAO \"Data Produção\""
                          " FROM VESKA_PCP.LOTE_ENTRADA LE"
                          " JOIN VESKA_VEN.PRODUTO PR ON LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"
                          " LEFT JOIN VESKA_MAT.CAMARA C ON LE.ID_CAMARA = C.ID_CAMARA"
                          " JOIN VESKA_VEN.LINHA L ON PR.SEQUENCIAL_LINHA = L.SEQUENCIAL_LINHA"
                          " WHERE COALESCE(LE.EXPEDIDO,0)+COALESCE(LE.CANCELADO,0) = 0"
                          " AND LE.DATA_MOVIMENTACAO_SAIDA IS NULL"
                          " AND LE.DATA_PRODUCAO >= LOCALTIMESTAMP(0) - ")
                      + sqlNumber(f.diasEstoqueFim) + QStringLiteral(" * INTERVAL '1 day'")
                      + filtroOuTodos(QStringLiteral("PR.CODIGO_PRODUTO"), f.produto);
        // Each further condition is appended only for a nonzero filter, and its COALESCE makes a
        // missing column value compare as 0.
        if (f.linhaProduto != 0)
            sql += QStringLiteral(" AND COALESCE(L.CODIGO_LINHA::numeric, 0) = ") + sqlNumber(f.linhaProduto);
        if (f.camara != 0)
            sql += QStringLiteral(" AND COALESCE(C.CODIGO_CAMARA, 0) = ") + sqlNumber(f.camara);
        if (f.almoxarifado != 0)
            sql += QStringLiteral(" AND COALESCE(LE.CODIGO_ALMOXARIFADO, 0) = ") + sqlNumber(f.almoxarifado);
        if (f.pallet != 0)
            sql += QStringLiteral(" AND COALESCE(LE.ID_PALLET, 0) = ") + sqlNumber(f.pallet);
        // The date range applies only when it is switched on and both ends are valid dates. Its
        // upper bound is the day after dataProducaoFim and is exclusive, so the whole last day is
        // included.
        if (f.dataProducao && f.dataProducaoIni.isValid() && f.dataProducaoFim.isValid())
            sql += QStringLiteral(" AND LE.DATA_PRODUCAO >= ") + dateLiteral(f.dataProducaoIni)
                   + QStringLiteral(" AND LE.DATA_PRODUCAO < ") + dateLiteral(f.dataProducaoFim) + QStringLiteral(" + 1");
        // ORDER BY has to come last, after every optional condition has been appended.
        return sql + QStringLiteral(" ORDER BY LE.DATA_PRODUCAO DESC");
    }
    if (suffix == QLatin1String("Destino"))
        return QStringLiteral("SELECT P.CODIGO_PAIS \"Código\", P.DESCRICAO \"Descrição\" FROM VESKA_FIS.PAIS P ORDER BY P.DESCRICAO ASC");
    if (suffix == QLatin1String("OrdemProducao"))
        return QStringLiteral("SELECT TP.ID_TABELA_PCP \"Código\", TP.DESCRICAO \"Descrição\", TP.DATA_PROGRAMACAO \"Data Programação\","
                              " LP.DESCRICAO \"Linha Produção\" FROM VESKA_PCP.TABELA_PCP TP"
                              " JOIN VESKA_PCP.LINHA_PRODUCAO LP ON TP.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO WHERE 1 = 1")
               + filtroOuTodos(QStringLiteral("TP.CODIGO_EMPRESA"), f.empresa) + QStringLiteral(" ORDER BY TP.DATA_PROGRAMACAO DESC");
    if (suffix == QLatin1String("OrdemVenda"))
        return QStringLiteral("SELECT OV.ID_ORDEM_VENDA \"Código\", OV.DESCRICAO \"Descrição\" FROM VESKA_VEN.ORDEM_VENDA OV"
                              " JOIN VESKA_FIS.PAIS P ON OV.PAIS_DESTINO = P.ID_PAIS WHERE 1 = 1")
               + filtroOuTodos(QStringLiteral("P.CODIGO_PAIS"), f.destino)
               + filtroOuTodos(QStringLiteral("OV.CODIGO_EMPRESA"), f.empresa) + QStringLiteral(" ORDER BY OV.DATA_CRIACAO DESC");
    // An unknown suffix falls through every branch and gets an empty string.
    return QString();
}

// These statements leave the code itself as the :CHAVE parameter for the caller to bind. Only the
// other filters are written in as literals, under the same rule that 0 means all.
QString descriptionSql(const QString &suffix, const FiltrosRastreabilidade &f)
{
    if (suffix == QLatin1String("Empresa"))
        return QStringLiteral("SELECT RAZAO_SOCIAL DESCRICAO FROM VESKA_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CHAVE"
                              " AND VESKA.PERMISSAO_EMPRESA(EMPRESA.CODIGO_EMPRESA) = 1");
    if (suffix == QLatin1String("Almoxarifado"))
        return QStringLiteral("SELECT A.NOME DESCRICAO FROM VESKA_MAT.ALMOXARIFADO A WHERE A.CODIGO_ALMOXARIFADO = :CHAVE")
               + filtroOuTodos(QStringLiteral("A.CODIGO_EMPRESA"), f.empresa);
    // Besides the description, the line lookup returns SEQUENCIAL_LINHA under the name SEQUENCIAL.
    if (suffix == QLatin1String("LinhaProduto"))
        return QStringLiteral("SELECT DESCRICAO, SEQUENCIAL_LINHA SEQUENCIAL FROM VESKA_VEN.LINHA WHERE CODIGO_LINHA::numeric = :CHAVE");
    // The second SELECT yields the "<Sem Câmara>" row only when CHAVE is -1, so the pseudo code
    // that the pick list offers can be described as well.
    if (suffix == QLatin1String("Camara"))
        return QStringLiteral("SELECT CODIGO_CAMARA, DESCRICAO || ' - ' || CODIGO_CAMARA DESCRICAO FROM VESKA_MAT.CAMARA"
                              " WHERE CODIGO_CAMARA = :CHAVE"
                              " UNION ALL SELECT -1, ' <Sem Câmara>' WHERE -1 = :CHAVE");
    // The company condition comes before UNION ALL, so it restricts only the real contract; CHAVE
    // -1 still finds the "<Sem Contrato>" row.
    if (suffix == QLatin1String("Contrato"))
        return QStringLiteral("SELECT ID_ORDEM_VENDA, SUBSTR(DESCRICAO, 1, 55) DESCRICAO FROM VESKA_VEN.ORDEM_VENDA"
                              " WHERE ID_ORDEM_VENDA = :CHAVE")
               + filtroOuTodos(QStringLiteral("CODIGO_EMPRESA"), f.empresa)
               + QStringLiteral(" UNION ALL SELECT -1, ' <Sem Contrato>' WHERE -1 = :CHAVE");
    if (suffix == QLatin1String("Conservacao"))
        return QStringLiteral("SELECT DESCRICAO FROM VESKA_VEN.TIPO_CONSERVACAO WHERE ID_TIPO_CONSERVACAO = :CHAVE");
    if (suffix == QLatin1String("Produto"))
        return QStringLiteral("SELECT P.DESCRICAO DESCRICAO FROM VESKA_VEN.PRODUTO P"
                              " JOIN VESKA_VEN.LINHA L ON L.SEQUENCIAL_LINHA = P.SEQUENCIAL_LINHA"
                              " WHERE P.CODIGO_PRODUTO = :CHAVE")
               + filtroOuTodos(QStringLiteral("L.CODIGO_LINHA::numeric"), f.linhaProduto)
               + filtroOuTodos(QStringLiteral("P.ID_TIPO_CONSERVACAO"), f.conservacao);
    if (suffix == QLatin1String("MixProduto"))
        return QStringLiteral("SELECT PM.DESCRICAO FROM VESKA_VEN.PRODUTO_MIX PM WHERE PM.ID_PRODUTO_MIX = :CHAVE");
    if (suffix == QLatin1String("Pallet"))
        return QStringLiteral("SELECT P.DATA_ABERTURA DESCRICAO FROM VESKA_PCP.PALLET P WHERE P.ID_PALLET = :CHAVE");
    // The cast turns the bound integer into text for the comparison with NUMERO_CAIXA; the
    // description joins the product's name with the production date.
    if (suffix == QLatin1String("Etiqueta"))
        return QStringLiteral("SELECT PR.DESCRICAO || '-' || TO_CHAR(LE.DATA_PRODUCAO, 'DD/MM/YYYY') DESCRICAO"
                              " FROM VESKA_PCP.LOTE_ENTRADA LE"
                              " JOIN VESKA_VEN.PRODUTO PR ON LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"
                              " WHERE LE.NUMERO_CAIXA = :CHAVE::text");
    if (suffix == QLatin1String("Destino"))
        return QStringLiteral("SELECT P.DESCRICAO FROM VESKA_FIS.PAIS P WHERE P.CODIGO_PAIS = :CHAVE");
    if (suffix == QLatin1String("OrdemProducao"))
        return QStringLiteral("SELECT TP.DESCRICAO DESCRICAO FROM VESKA_PCP.TABELA_PCP TP"
                              " JOIN VESKA_PCP.LINHA_PRODUCAO LP ON TP.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO"
                              " WHERE TP.ID_TABELA_PCP = :CHAVE")
               + filtroOuTodos(QStringLiteral("TP.CODIGO_EMPRESA"), f.empresa);
    if (suffix == QLatin1String("OrdemVenda"))
        return QStringLiteral("SELECT OV.DESCRICAO DESCRICAO FROM VESKA_VEN.ORDEM_VENDA OV"
                              " JOIN VESKA_FIS.PAIS P ON OV.PAIS_DESTINO = P.ID_PAIS WHERE OV.ID_ORDEM_VENDA = :CHAVE")
               + filtroOuTodos(QStringLiteral("P.CODIGO_PAIS"), f.destino)
               + filtroOuTodos(QStringLiteral("OV.CODIGO_EMPRESA"), f.empresa);
    // Unknown suffixes again give an empty statement.
    return QString();
}

} // namespace r200
