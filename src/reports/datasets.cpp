#include "reports/datasets.h"

#include "data/veska7.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"

#include <QRegularExpression>
#include <QSet>

namespace r200 {

namespace {

// Stock age: the server's date (in its own time zone, VESKA.DATA_SERVIDOR(), read by the
// run) minus the production date, in whole days, within the range.
// Written as a range on the production date itself so that its index serves; fractional
// bounds (a pasted "12,5") admit the whole days inside them. The date is bound rather than
// read inside the statement so that the planner knows how many boxes the range holds.
#define R200_STOCK_AGE                                                                                                 \
    "   AND V.DATA_PRODUCAO >= :P_DATA_SERVIDOR::date - FLOOR(:P_DIA_ESTOQUE_FIM::numeric)::integer\n"             \
    "   AND V.DATA_PRODUCAO < :P_DATA_SERVIDOR::date - CEIL(:P_DIA_ESTOQUE_INI::numeric)::integer + 1\n"

#define R200_FIXED_CONDITIONS                                                                                          \
    "   AND (:FILTRA_DATA_BASE::numeric = 1 OR (V.CANCELADO = 0 AND V.EXPEDIDO = 0))\n"                              \
    "   AND V.TIPO = 'E'\n"                                                                                            \
    "   AND (   (V.TIPO_CLASSIFICACAO = 'CCO' AND :P_TENDAL::numeric = 1)\n"                                           \
    "        OR (V.TIPO_CLASSIFICACAO = 'CSO' AND :P_DESOSSA::numeric = 1)\n"                                          \
    "        OR (V.TIPO_CLASSIFICACAO = 'MIU' AND :P_MIUDO::numeric = 1)\n"                                            \
    "        OR (V.TIPO_CLASSIFICACAO = 'SUB' AND :P_SUBPRODUTO::numeric = 1))\n" R200_STOCK_AGE

// The production-date range, whole days from the first to the last.
#define R200_SEGMENT_P_DATA                                                                                            \
    "   /*P_DATA(I)*/ AND V.DATA_PRODUCAO >= :P_DATA_INICIAL::date\n"                                                  \
    "                AND V.DATA_PRODUCAO < :P_DATA_FINAL::date + 1 /*P_DATA(F)*/\n"

// The last segments, alike in the summary and the box lists, in their order.
#define R200_PANEL_SEGMENTS                                                                                            \
    "   /*P_ALMOXARIFADO(I)*/ AND V.CODIGO_ALMOXARIFADO = :P_ALMOXARIFADO::numeric /*P_ALMOXARIFADO(F)*/\n"            \
    "   /*P_MIX_PRODUTO(I)*/ AND V.SEQUENCIAL_PRODUTO IN (SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 4) "     \
    "/*P_MIX_PRODUTO(F)*/\n"                                                                                          \
    "   /*P_DATA_BASE(I)*/ AND (V.DATA_MOVIMENTACAO_SAIDA > :DATA_BASE::timestamp OR V.DATA_MOVIMENTACAO_SAIDA IS NULL)\n" \
    "                     AND V.DATA_ETIQUETA <= :DATA_BASE::timestamp /*P_DATA_BASE(F)*/\n"                            \
    "   /*P_ID_TIPO_CONSERVACAO(I)*/ AND V.ID_TIPO_CONSERVACAO = :P_ID_TIPO_CONSERVACAO::numeric "                    \
    "/*P_ID_TIPO_CONSERVACAO(F)*/\n"                                                                                  \
    "   /*P_DISPONIVEL_VENDA(I)*/ AND COALESCE(CA.NAO_DISPONIVEL_VENDA, 0) = 0 /*P_DISPONIVEL_VENDA(F)*/\n"            \
    "   /*P_BLOQUEADO(I)*/ AND V.BLOQUEADO = 0 /*P_BLOQUEADO(F)*/\n"

const QStringList kSegmentosResumo = {
    QStringLiteral("P_CODIGO_EMPRESA"), QStringLiteral("P_LINHA"),         QStringLiteral("P_PALLET"),
    QStringLiteral("P_ETIQUETA"),       QStringLiteral("P_DATA_ABATE"),    QStringLiteral("P_ORDEM_VENDA"),
    QStringLiteral("P_ORDEM_PRODUCAO"), QStringLiteral("P_DESTINO"),       QStringLiteral("P_CONTRATO"),
    QStringLiteral("SEM_CONTRATO"),     QStringLiteral("P_CAMARA"),        QStringLiteral("P_SEM_CAMARA"),
    QStringLiteral("P_DATA"),           QStringLiteral("P_ALMOXARIFADO"),  QStringLiteral("P_MIX_PRODUTO"),
    QStringLiteral("P_DATA_BASE"),      QStringLiteral("P_ID_TIPO_CONSERVACAO"), QStringLiteral("P_DISPONIVEL_VENDA"),
    QStringLiteral("P_BLOQUEADO"),
};


// The segments a before-open handler switches on, in its order. They are switched in one
// pass at the end: a parameter inside a switched-off segment can be bound all the same, so the
// text ends as if each had been switched on before its parameters were bound.
class Segmentos
{
public:
    explicit Segmentos(sql::Query &q) : m_query(q) {}
    void on(const QString &segment) { m_names << segment; }
    void apply() { AlternaTrechosSQL(m_query, m_names, true); }

private:
    sql::Query &m_query;
    QStringList m_names;
};

} // namespace

// The key of a summary row, in the summary's order: line, destination, product, traceability
// code and validity as printed, then every other column the summary groups by, so that equal
// keys are exactly the boxes of one row.
#define R200_CHAVE_RESUMO                                                                                              \
    "TM.CODIGO_LINHA, TM.CODIGO_PAIS, TM.CODIGO_PRODUTO, TM.RASTREABILIDADE, date_trunc('day', TM.DATA_VALIDADE),\n"  \
    "       TM.SEQUENCIAL_LINHA, TM.DESCRICAO_LINHA, TM.SEQUENCIAL_PRODUTO, TM.DESCRICAO_PRODUTO,\n"                \
    "       TM.RASTREABILIDADE_ORIGINAL, TM.DESCRICAO_PAIS, TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA),\n" \
    "       TM.DATA_ABATE, TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA, TM.DESCRICAO_CAMARA, TM.SEQUENCIA_ABATE"

// The summary row's values as the report prints them, from the boxes of TM.
#define R200_COLUNAS_RESUMO                                                                                            \
    "SELECT TM.SEQUENCIAL_LINHA, TM.RASTREABILIDADE_ORIGINAL, TM.CODIGO_LINHA,\n"                                   \
    "       COALESCE(TM.CODIGO_LINHA, '') || ' ' || COALESCE(TM.DESCRICAO_LINHA, '') DESCRICAO_LINHA,\n"            \
    "       TM.SEQUENCIAL_PRODUTO, TM.CODIGO_PRODUTO, TM.DESCRICAO_PRODUTO,\n"                                       \
    "       COALESCE(TM.RASTREABILIDADE, '-') RASTREABILIDADE,\n"                                                    \
    "       TM.CODIGO_PAIS,\n"                                                                                         \
    "       COALESCE(TM.CODIGO_PAIS::text, '') || ' ' || COALESCE(TM.DESCRICAO_PAIS, 'Mercado Interno') DESCRICAO_PAIS,\n" \
    "       TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA) DATA_ETIQUETA, TM.DATA_ABATE,\n"                  \
    "       date_trunc('day', TM.DATA_VALIDADE) DATA_VALIDADE,\n"                                                    \
    "       TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA,\n"                                                      \
    "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN TM.SEQUENCIA_ABATE::text\n"                        \
    "            ELSE COALESCE(TM.CODIGO_CAMARA::text, '') || ' ' || COALESCE(TM.DESCRICAO_CAMARA, '') END DESCRICAO_CAMARA,\n" \
    "       CASE WHEN :P_CODIGO_EMPRESA::numeric = 0 THEN '(0) - Todas '\n"                                          \
    "            ELSE (SELECT '(' || TO_CHAR(E.CODIGO_EMPRESA, '09') || ') - ' || E.RAZAO_SOCIAL\n"                  \
    "                    FROM VESKA_FIS.EMPRESA E\n"                                                                  \
    "                   WHERE E.CODIGO_EMPRESA = :P_CODIGO_EMPRESA::numeric) END P_EMPRESA,\n"                       \
    "       TRIM(SESSION_USER) USUARIO,\n"

namespace {

// The run's boxes, one row each, with the columns the summary groups by.
// Read a product line at a time, the lines in the summary's order: the server then sorts one
// line's boxes at a time, so the first page waits for the first line only, not for the whole
// stock. OFFSET 0 keeps the line's boxes a query of their own, which reads them through the
// stock-by-product index rather than the whole stock once: the line is written as the list of
// its products and the company as the list of its warehouses, the index's first two columns.
QString derivacao()
{
    return QString::fromUtf8(
        "SELECT LI.CODIGO_LINHA, LI.DESCRICAO DESCRICAO_LINHA, CL.*\n"
        "  FROM VESKA_VEN.LINHA LI\n"
        " CROSS JOIN LATERAL (\n"
        "SELECT V.ID_LOTE_ENTRADA, V.NUMERO_CAIXA, V.SEQUENCIA_ABATE SEQUENCIA_ABATE_CAIXA,\n"
        "       V.ID_CAMARA, V.SEQUENCIAL_LINHA, V.SEQUENCIAL_PRODUTO, V.CODIGO_PRODUTO, V.DESCRICAO_PRODUTO,\n"
        "       V.PESO, V.QUANTIDADE, V.DATA_ABATE, V.DATA_PRODUCAO, V.DATA_VALIDADE,\n"
        "       PKG_PARAMETROS.REFORMATA_COD_RASTREABILIDADE(I.RASTREABILIDADE, FR.FIGURA, FR.DIGITOS) RASTREABILIDADE,\n"
        "       I.RASTREABILIDADE RASTREABILIDADE_ORIGINAL,\n"
        "       PAIS.CODIGO_PAIS, PAIS.DESCRICAO DESCRICAO_PAIS,\n"
        "       V.DATA_MOVIMENTO DATA_ETIQUETA,\n"
        "       CASE WHEN :p_listarSIF::integer = 0 THEN V.CODIGO_SIF\n"
        "            WHEN :p_listarSIF::integer = 1 AND I.SIF <> 0 THEN I.SIF\n"
        "            ELSE V.CODIGO_SIF END CODIGO_SIF,\n"
        "       COALESCE(HQ.SIGLA, DAO.SIGLA, 'M.I.') HABILITACAO,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN NULL ELSE CA.CODIGO_CAMARA END CODIGO_CAMARA,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN NULL ELSE CA.DESCRICAO END DESCRICAO_CAMARA,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN V.SEQUENCIA_ABATE END SEQUENCIA_ABATE\n"
        "  FROM VESKA.V_POSICAO_ETIQUETA_R200 V\n"
        "  LEFT JOIN VESKA_VEN.ORDEM_VENDA O ON V.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA\n"
        "  LEFT JOIN VESKA_FIS.PAIS PAIS ON O.PAIS_DESTINO = PAIS.ID_PAIS\n"
        "  LEFT JOIN VESKA_PCP.ITEM_TABELA_PCP I ON V.ID_ITEM_TABELA_PCP = I.ID_ITEM_TABELA_PCP\n"
        // The company's format joined once, so that the reformat function is inlined.
        "  LEFT JOIN VESKA_PCP.FORMATO_RASTREABILIDADE FR ON FR.CODIGO_EMPRESA = I.CODIGO_EMPRESA\n"
        "  LEFT JOIN VESKA_MAT.CAMARA CA ON V.ID_CAMARA = CA.ID_CAMARA\n"
        // Habilitation: the greatest destination of the box's quarters (the box number is
        // unique, so its quarters are those of its entry lot), else the sales order's.
        "  LEFT JOIN LATERAL (SELECT MAX(DA.SIGLA) SIGLA\n"
        "                       FROM VESKA_PCP.QUARTEIO Q\n"
        "                       JOIN VESKA_PEC.REGISTRO_ABATE RA ON Q.ID_REGISTRO_ABATE = RA.ID_REGISTRO_ABATE\n"
        "                       JOIN VESKA_PEC.LOTE_ABATE LA ON RA.ID_LOTE_ABATE = LA.ID_LOTE_ABATE\n"
        "                       JOIN VESKA_PEC.DESTINO_ABATE DA\n"
        "                         ON DA.ID_DESTINO_ABATE = CASE WHEN Q.BANDA = 1\n"
        "                                                       THEN COALESCE(RA.PROCEDENCIA_FINAL, LA.ID_DESTINO_ABATE)\n"
        "                                                       ELSE COALESCE(RA.PROCEDENCIA_FINAL_B, RA.PROCEDENCIA_FINAL,\n"
        "                                                                     LA.ID_DESTINO_ABATE) END\n"
        "                      WHERE Q.ID_LOTE_ENTRADA = V.ID_LOTE_ENTRADA) HQ ON TRUE\n"
        "  LEFT JOIN VESKA_PEC.DESTINO_ABATE DAO ON DAO.ID_DESTINO_ABATE = O.ID_DESTINO_ABATE\n"
        " WHERE V.SEQUENCIAL_PRODUTO = ANY (ARRAY(SELECT PL.SEQUENCIAL_PRODUTO FROM VESKA_VEN.PRODUTO PL\n"
        "                                        WHERE PL.SEQUENCIAL_LINHA = LI.SEQUENCIAL_LINHA))\n"
        R200_FIXED_CONDITIONS
        "   AND (:P_CODIGO_PRODUTO::numeric = 0 OR V.CODIGO_PRODUTO = :P_CODIGO_PRODUTO::numeric)\n"
        "   AND (:FILTRA_SIF::numeric = 0 OR V.CODIGO_SIF IN (SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 2))\n"
        // The company compared as the warehouse's own column type; a fractional code matches no
        // company. A box without a warehouse belongs to none.
        "   /*P_CODIGO_EMPRESA(I)*/ AND V.CODIGO_ALMOXARIFADO = ANY (ARRAY(\n"
        "           SELECT A.CODIGO_ALMOXARIFADO FROM VESKA_MAT.ALMOXARIFADO A\n"
        "            WHERE A.CODIGO_EMPRESA = CASE WHEN :P_CODIGO_EMPRESA::numeric = TRUNC(:P_CODIGO_EMPRESA::numeric)\n"
        "                                           AND ABS(:P_CODIGO_EMPRESA::numeric) < 2147483648\n"
        "                                          THEN :P_CODIGO_EMPRESA::numeric::integer END)) /*P_CODIGO_EMPRESA(F)*/\n"
        "   /*P_LINHA(I)*/ AND V.SEQUENCIAL_LINHA = :P_LINHA::integer /*P_LINHA(F)*/\n"
        "   /*P_PALLET(I)*/ AND V.ID_PALLET = :P_PALLET::numeric /*P_PALLET(F)*/\n"
        "   /*P_ETIQUETA(I)*/ AND V.NUMERO_CAIXA = :P_ETIQUETA::text /*P_ETIQUETA(F)*/\n"
        "   /*P_DATA_ABATE(I)*/ AND V.DATA_ABATE >= :P_DATA_ABATE_INICIAL::date\n"
        "                      AND V.DATA_ABATE < :P_DATA_ABATE_FINAL::date + 1 /*P_DATA_ABATE(F)*/\n"
        "   /*P_ORDEM_VENDA(I)*/ AND V.ID_ORDEM_VENDA = :P_ORDEM_VENDA::numeric /*P_ORDEM_VENDA(F)*/\n"
        "   /*P_ORDEM_PRODUCAO(I)*/ AND V.ID_TABELA_PCP = :P_ORDEM_PRODUCAO::numeric /*P_ORDEM_PRODUCAO(F)*/\n"
        "   /*P_DESTINO(I)*/ AND PAIS.CODIGO_PAIS = :P_DESTINO::numeric /*P_DESTINO(F)*/\n"
        "   /*P_CONTRATO(I)*/ AND V.ID_ORDEM_VENDA = :P_CONTRATO::numeric /*P_CONTRATO(F)*/\n"
        "   /*SEM_CONTRATO(I)*/ AND V.ID_ORDEM_VENDA IS NULL /*SEM_CONTRATO(F)*/\n"
        "   /*P_CAMARA(I)*/ AND CA.CODIGO_CAMARA = :P_CAMARA::numeric /*P_CAMARA(F)*/\n"
        "   /*P_SEM_CAMARA(I)*/ AND V.ID_CAMARA IS NULL /*P_SEM_CAMARA(F)*/\n"
        R200_SEGMENT_P_DATA
        R200_PANEL_SEGMENTS
        "        OFFSET 0) CL\n"
        "       ) TM\n");
}

} // namespace

QStringList sqlRastreabilidade()
{
    return QString(QString::fromUtf8(R200_COLUNAS_RESUMO
                              "       COUNT(*) OVER W CAIXAS,\n"
                              "       SUM(TM.QUANTIDADE) OVER W QTD_PC,\n"
                              "       SUM(COALESCE(TM.PESO, 0)) OVER W PESO,\n"
                              "       DENSE_RANK() OVER (ORDER BY " R200_CHAVE_RESUMO ") GRUPO,\n"
                              "       TM.NUMERO_CAIXA, TM.SEQUENCIA_ABATE_CAIXA, TM.ID_CAMARA\n"
                              "  FROM (\n")
            + derivacao()
            + QString::fromUtf8("WINDOW W AS (PARTITION BY " R200_CHAVE_RESUMO ")\n"
                                " ORDER BY " R200_CHAVE_RESUMO ",\n"
                                "          TM.ID_LOTE_ENTRADA"))
        .split(QLatin1Char('\n'));
}

QStringList sqlRastreabilidadeResumo()
{
    return QString(QString::fromUtf8(R200_COLUNAS_RESUMO
                              "       COUNT(*) CAIXAS,\n"
                              "       SUM(TM.QUANTIDADE) QTD_PC,\n"
                              "       SUM(COALESCE(TM.PESO, 0)) PESO\n"
                              "  FROM (\n")
            + derivacao()
            + QString::fromUtf8(" GROUP BY " R200_CHAVE_RESUMO "\n"
                                " ORDER BY " R200_CHAVE_RESUMO))
        .split(QLatin1Char('\n'));
}

namespace {

// The segments that follow the panel's own filters, alike in the summary and the box lists.
void segmentosDoPainel(Segmentos &seg, sql::Query &q, const ReportFilters &f)
{
    if (f.number(CodeFilter::Empresa) > 0) {
        seg.on(QStringLiteral("P_CODIGO_EMPRESA"));
        q.setParam(QStringLiteral("P_CODIGO_EMPRESA"), f.number(CodeFilter::Empresa));
    }
    if (f.number(CodeFilter::Contrato) > 0) {
        seg.on(QStringLiteral("P_CONTRATO"));
        q.setParam(QStringLiteral("P_CONTRATO"), f.number(CodeFilter::Contrato));
    } else if (f.number(CodeFilter::Contrato) == -1) {
        seg.on(QStringLiteral("SEM_CONTRATO"));
    }
    if (f.number(CodeFilter::Almoxarifado) > 0) {
        seg.on(QStringLiteral("P_ALMOXARIFADO"));
        q.setParam(QStringLiteral("P_ALMOXARIFADO"), f.number(CodeFilter::Almoxarifado));
    }
    if (f.flags.vUtilizaFiltroMixProduto)
        seg.on(QStringLiteral("P_MIX_PRODUTO"));
    if (f.flags.vUtilizaFiltroDataBase) {
        seg.on(QStringLiteral("P_DATA_BASE"));
        q.setParam(QStringLiteral("DATA_BASE"), f.dataBaseValue);
    }
    if (f.number(CodeFilter::Conservacao) > 0) {
        seg.on(QStringLiteral("P_ID_TIPO_CONSERVACAO"));
        q.setParam(QStringLiteral("P_ID_TIPO_CONSERVACAO"), f.number(CodeFilter::Conservacao));
    }
    if (f.somenteDisponivel)
        seg.on(QStringLiteral("P_DISPONIVEL_VENDA"));
    if (!f.listarBloqueada)
        seg.on(QStringLiteral("P_BLOQUEADO"));
    if (f.number(CodeFilter::Pallet) > 0) {
        seg.on(QStringLiteral("P_PALLET"));
        q.setParam(QStringLiteral("P_PALLET"), f.number(CodeFilter::Pallet));
    }
    if (f.etiquetaFiltra()) {
        seg.on(QStringLiteral("P_ETIQUETA"));
        q.setParam(QStringLiteral("P_ETIQUETA"), f[CodeFilter::Etiqueta].text);
    }
    if (f.number(CodeFilter::OrdemVenda) > 0) {
        seg.on(QStringLiteral("P_ORDEM_VENDA"));
        q.setParam(QStringLiteral("P_ORDEM_VENDA"), f.number(CodeFilter::OrdemVenda));
    }
    if (f.number(CodeFilter::OrdemProducao) > 0) {
        seg.on(QStringLiteral("P_ORDEM_PRODUCAO"));
        q.setParam(QStringLiteral("P_ORDEM_PRODUCAO"), f.number(CodeFilter::OrdemProducao));
    }
}

} // namespace

void bindRastreabilidadeRun(sql::Query &q, const ReportFilters &f)
{
    q.setParam(QStringLiteral("P_CODIGO_EMPRESA"), f.number(CodeFilter::Empresa));
    q.setParam(QStringLiteral("P_CODIGO_PRODUTO"), f.number(CodeFilter::Produto));
    q.setParam(QStringLiteral("P_LINHA"), f[CodeFilter::LinhaProduto].storedKey);
    q.setParam(QStringLiteral("P_CAMARA"), f.number(CodeFilter::Camara));
    q.setParam(QStringLiteral("P_CONTRATO"), f.number(CodeFilter::Contrato));
    q.setParam(QStringLiteral("P_DATA_INICIAL"), f.dataProducaoIni);
    q.setParam(QStringLiteral("P_DATA_FINAL"), f.dataProducaoFim);
    q.setParam(QStringLiteral("P_DIA_ESTOQUE_INI"), f.diasEstoqueIni);
    q.setParam(QStringLiteral("P_DIA_ESTOQUE_FIM"), f.diasEstoqueFim);
    q.setParam(QStringLiteral("P_TENDAL"), f.tendal ? 1 : 0);
    q.setParam(QStringLiteral("P_DESOSSA"), f.desossa ? 1 : 0);
    q.setParam(QStringLiteral("P_MIUDO"), f.miudos ? 1 : 0);
    q.setParam(QStringLiteral("P_SUBPRODUTO"), f.subProduto ? 1 : 0);
    q.setParam(QStringLiteral("FILTRA_SIF"), f.flags.vUtilizaFiltroSIF ? 1 : 0);
    q.setParam(QStringLiteral("FILTRA_DATA_BASE"), f.flags.vUtilizaFiltroDataBase ? 1 : 0);
    q.setParam(QStringLiteral("DATA_BASE"), f.dataBaseValue);
    q.setParam(QStringLiteral("P_ID_TIPO_CONSERVACAO"), f.number(CodeFilter::Conservacao));
    q.setParam(QStringLiteral("p_listar_sequencia_abate"), f.opcao == ReportOption::SinteticoSeqAbate ? 1 : 0);
    q.setParam(QStringLiteral("p_listarSIF"), f.listarSif == SifListing::OrigemMateriaPrima ? 1 : 0);
}

void Q_RastreabilidadeBeforeOpen(sql::Query &q, const ReportFilters &f)
{
    AlternaTrechosSQL(q, kSegmentosResumo, false);
    Segmentos seg(q);
    segmentosDoPainel(seg, q, f);
    if (f.number(CodeFilter::LinhaProduto) > 0)
        seg.on(QStringLiteral("P_LINHA")); // bound by the run: the line's sequence number
    if (f.number(CodeFilter::Camara) > 0)
        seg.on(QStringLiteral("P_CAMARA"));
    else if (f.number(CodeFilter::Camara) == -1)
        seg.on(QStringLiteral("P_SEM_CAMARA"));
    if (f.dataProducao)
        seg.on(QStringLiteral("P_DATA"));
    if (f.dataAbate) {
        seg.on(QStringLiteral("P_DATA_ABATE"));
        q.setParam(QStringLiteral("P_DATA_ABATE_INICIAL"), f.dataAbateIni);
        q.setParam(QStringLiteral("P_DATA_ABATE_FINAL"), f.dataAbateFim);
    }
    if (f.number(CodeFilter::Destino) > 0) {
        seg.on(QStringLiteral("P_DESTINO"));
        q.setParam(QStringLiteral("P_DESTINO"), f.number(CodeFilter::Destino));
    }
    seg.apply();
}

} // namespace r200

namespace r200 {

CursorPipeline::CursorPipeline(sql::Connection &connection, const QString &cursorName)
    : m_connection(connection)
    , m_name(cursorName)
{
}

CursorPipeline::~CursorPipeline() = default;

void CursorPipeline::open(const QStringList &statement)
{
    close();
    sql::Query declare(m_connection);
    declare.setSql(QStringList{QStringLiteral("DECLARE ") + m_name + QStringLiteral(" NO SCROLL CURSOR FOR")} + statement);
    declare.execSql();
    m_open = true;
    m_moved = false;
    m_fetches = 0;
    if (!m_page) {
        m_page = std::make_unique<sql::Query>(m_connection);
        m_ahead = std::make_unique<sql::Query>(m_connection);
    }
    m_page->close();
    m_page->setSql(QStringLiteral("FETCH %1 FROM %2").arg(m_firstRows).arg(m_name));
    m_page->open();
    ++m_fetches;
    pageArrived(m_firstRows);
}

void CursorPipeline::setPageRows(int first, int rest)
{
    m_firstRows = qMax(1, first);
    m_rows = qMax(1, rest);
}

void CursorPipeline::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_ahead->close();
    m_page->close();
}

void CursorPipeline::pageArrived(int rowsAsked)
{
    m_lastPage = m_page->recordCount() < rowsAsked;
    // The next page is asked for at once: the server reads it while this one is printed.
    if (!m_lastPage) {
        m_ahead->setSql(QStringLiteral("FETCH %1 FROM %2").arg(m_rows).arg(m_name));
        m_ahead->sendAhead();
        ++m_fetches;
    }
}

void CursorPipeline::nextPage()
{
    std::swap(m_page, m_ahead);
    m_ahead->close();
    m_page->open();
    pageArrived(m_rows);
}

void CursorPipeline::first()
{
    if (m_moved)
        throw Error(QStringLiteral("Os dados do relatório já foram lidos; execute-o novamente"));
}

void CursorPipeline::next()
{
    if (eof())
        return;
    m_moved = true;
    m_page->next();
    if (m_page->eof() && !m_lastPage)
        nextPage();
}

QStringList CursorPipeline::fieldNames() const
{
    return m_open ? m_page->fieldNames() : QStringList();
}

bool CursorPipeline::eof() const
{
    return !m_open || m_page->eof();
}

QVariant CursorPipeline::value(const QString &fieldName) const
{
    if (!m_open)
        return {};
    sql::Field *field = m_page->findField(fieldName);
    if (!field)
        throw Error(QStringLiteral("Campo não encontrado: %1").arg(fieldName));
    return field->value();
}

namespace {

// A value written into a statement's text: numbers as numbers, dates and times built from
// numbers. Text never goes into the text: it is read from a setting of the transaction,
// set with a bound parameter (`settings`).
QString escrito(const QString &name, const QVariant &v, QList<QPair<QString, QString>> &settings)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QLatin1Char('(') + QString::number(v.toLongLong()) + QLatin1Char(')');
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!qIsFinite(d))
            throw Error(QStringLiteral("Valor inválido para %1").arg(name));
        return QLatin1Char('(') + QString::number(d, 'g', 17) + QLatin1Char(')');
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return QStringLiteral("make_date(%1, %2, %3)").arg(d.year()).arg(d.month()).arg(d.day());
    }
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        const QDate d = t.date();
        const QTime h = t.time();
        return QStringLiteral("make_timestamp(%1, %2, %3, %4, %5, %6)")
            .arg(d.year()).arg(d.month()).arg(d.day()).arg(h.hour()).arg(h.minute())
            .arg(h.second() + h.msec() / 1000.0);
    }
    default: {
        const QString setting = QStringLiteral("r200.") + name.toLower();
        settings.append({setting, v.toString()});
        return QStringLiteral("current_setting('%1')").arg(setting);
    }
    }
}

} // namespace

QString textoComValores(const sql::Query &q, QList<QPair<QString, QString>> &settings)
{
    const sql::PositionalSql positional = sql::toPositional(q.sqlText());
    static const QRegularExpression placeholder(QStringLiteral("\\$(\\d+)"));
    QString out;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(positional.text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int index = m.captured(1).toInt() - 1;
        if (index < 0 || index >= positional.names.size())
            throw Error(QStringLiteral("Parâmetro $%1 desconhecido").arg(index + 1));
        const QString &name = positional.names.at(index);
        out += QStringView(positional.text).mid(at, m.capturedStart() - at);
        out += escrito(name, q.param(name), settings);
        at = m.capturedEnd();
    }
    out += QStringView(positional.text).mid(at);
    return out;
}

ResumoPipeline::ResumoPipeline(CursorPipeline &rows) : m_rows(rows) {}

void ResumoPipeline::start(bool caixas)
{
    m_caixasPorLinha = caixas;
    m_moved = false;
    m_index.clear();
    m_names.clear();
    static const QSet<QString> deCaixa{QStringLiteral("NUMERO_CAIXA"), QStringLiteral("SEQUENCIA_ABATE_CAIXA"),
                                       QStringLiteral("ID_CAMARA")};
    for (const QString &name : m_rows.fieldNames()) {
        if (deCaixa.contains(name.toUpper()))
            continue;
        m_index.insert(name.toUpper(), int(m_names.size()));
        m_names.append(name);
    }
    m_values.assign(size_t(m_names.size()), QVariant());
    readRow();
}

void ResumoPipeline::stop()
{
    m_eof = true;
    m_values.clear();
    m_caixas.clear();
}

void ResumoPipeline::readRow()
{
    m_caixas.clear();
    m_eof = m_rows.eof();
    // Past the last row the values of the last one stay: the last page's header and footer
    // print them.
    if (m_eof)
        return;
    m_values.assign(size_t(m_names.size()), QVariant());
    for (int i = 0; i < m_names.size(); ++i)
        m_values[size_t(i)] = m_rows.value(m_names.at(i));
    if (!m_caixasPorLinha) {
        m_rows.next();
        return;
    }
    // The boxes of this row follow one another under the same GRUPO.
    const QString grupoField = QStringLiteral("GRUPO");
    const QVariant grupo = m_rows.value(grupoField);
    for (; !m_rows.eof() && m_rows.value(grupoField) == grupo; m_rows.next())
        m_caixas.push_back({m_rows.value(QStringLiteral("NUMERO_CAIXA")), m_rows.value(QStringLiteral("DATA_PRODUCAO")),
                            m_rows.value(QStringLiteral("SEQUENCIA_ABATE_CAIXA")),
                            !m_rows.value(QStringLiteral("ID_CAMARA")).isNull()});
}

void ResumoPipeline::first()
{
    if (m_moved)
        throw Error(QStringLiteral("Os dados do relatório já foram lidos; execute-o novamente"));
}

void ResumoPipeline::next()
{
    if (m_eof)
        return;
    m_moved = true;
    readRow();
}

bool ResumoPipeline::eof() const
{
    return m_eof;
}

QVariant ResumoPipeline::value(const QString &fieldName) const
{
    auto it = m_index.constFind(fieldName.toUpper());
    if (it == m_index.constEnd())
        throw Error(QStringLiteral("Campo não encontrado: %1").arg(fieldName));
    return size_t(*it) < m_values.size() ? m_values[size_t(*it)] : QVariant();
}

DadosRastreabilidade::DadosRastreabilidade(sql::Connection &connection)
    : m_connection(connection)
    , m_statement(std::make_unique<sql::Query>(connection))
    , m_cursor(connection, QStringLiteral("R200_RASTREABILIDADE"))
    , m_resumo(m_cursor)
{
}

DadosRastreabilidade::~DadosRastreabilidade()
{
    try {
        close();
    } catch (...) {
        // The session may be gone already; its transaction went with it.
    }
}

void DadosRastreabilidade::exec(const QString &statement)
{
    sql::Query q(m_connection);
    q.setSql(statement);
    q.execSql();
    ++m_statements;
}

void DadosRastreabilidade::open(const ReportFilters &f, bool caixas)
{
    close();
    m_statements = 0;
    // Reads only: the run also works on a standby, and every statement sees the same boxes.
    exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    m_transaction = true;
    try {
        // The statement hands its rows over a line at a time as the pages print: compiling it
        // to machine code first would hold the first page back (a tenth of a second, more
        // in a new session) for no gain at this size.
        exec(QStringLiteral("SET LOCAL jit = off"));
        sql::Query &q = *m_statement;
        q.setSql(caixas ? sqlRastreabilidade() : sqlRastreabilidadeResumo());
        bindRastreabilidadeRun(q, f);
        Q_RastreabilidadeBeforeOpen(q, f);
        sql::Query hoje(m_connection);
        hoje.setSql(QStringLiteral("SELECT VESKA.DATA_SERVIDOR() HOJE"));
        hoje.open();
        ++m_statements;
        q.setParam(QStringLiteral("P_DATA_SERVIDOR"), hoje.fieldByName(QStringLiteral("HOJE")).value());

        // The cursor's statement cannot be prepared: its numbers go into its text as numbers,
        // which also lets the planner see them, and its texts travel as bound settings.
        QList<QPair<QString, QString>> settings;
        const QString text = textoComValores(q, settings);
        for (const auto &[name, value] : settings) {
            sql::Query set(m_connection);
            set.setSql(QStringLiteral("SELECT set_config(:NOME::text, :VALOR::text, true)"));
            set.setParam(QStringLiteral("NOME"), name);
            set.setParam(QStringLiteral("VALOR"), value);
            set.open();
            ++m_statements;
        }
        m_cursor.open(text.split(QLatin1Char('\n')));
        ++m_statements;
        m_resumo.start(caixas);
    } catch (...) {
        m_cursor.close();
        m_resumo.stop();
        m_transaction = false;
        try {
            exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

void DadosRastreabilidade::close()
{
    m_cursor.close();
    m_resumo.stop();
    if (!m_transaction)
        return;
    m_transaction = false;
    // Ends the cursor with the transaction.
    exec(QStringLiteral("COMMIT"));
}

} // namespace r200
