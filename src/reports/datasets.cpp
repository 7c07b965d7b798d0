#include "reports/datasets.h"

#include "data/veska7.h"
#include "platform/sql/query.h"

#include <QRegularExpression>

namespace r200 {

namespace {

QStringList lines(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// Stock age: the server's date (in its own time zone) minus the production date, in whole
// days, within the range.
// Written as a range on the production date itself so that its index serves; fractional
// bounds (a pasted "12,5") admit the whole days inside them.
#define R200_STOCK_AGE                                                                                                 \
    "   AND V.DATA_PRODUCAO >= (SELECT VESKA.DATA_SERVIDOR()) - FLOOR(:P_DIA_ESTOQUE_FIM::numeric)::integer\n"     \
    "   AND V.DATA_PRODUCAO < (SELECT VESKA.DATA_SERVIDOR()) - CEIL(:P_DIA_ESTOQUE_INI::numeric)::integer + 1\n"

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

const QStringList kSegmentosCaixas = {
    QStringLiteral("P_QUEBRA_ENDERECAMENTO"), QStringLiteral("P_RASTREABILIDADE"), QStringLiteral("SEM_RASTREABILIDADE"),
    QStringLiteral("P_CODIGO_EMPRESA"),       QStringLiteral("P_LINHA"),           QStringLiteral("P_PALLET"),
    QStringLiteral("P_ETIQUETA"),             QStringLiteral("P_ORDEM_VENDA"),     QStringLiteral("P_ORDEM_PRODUCAO"),
    QStringLiteral("P_DESTINO"),              QStringLiteral("P_SEM_DESTINO"),     QStringLiteral("P_DATA_ABATE"),
    QStringLiteral("P_SEM_DATA_ABATE"),       QStringLiteral("P_CONTRATO"),        QStringLiteral("SEM_CONTRATO"),
    QStringLiteral("P_CAMARA"),               QStringLiteral("P_SEM_CAMARA"),      QStringLiteral("P_DATA"),
    QStringLiteral("P_ALMOXARIFADO"),         QStringLiteral("P_MIX_PRODUTO"),     QStringLiteral("P_DATA_BASE"),
    QStringLiteral("P_ID_TIPO_CONSERVACAO"),  QStringLiteral("P_DISPONIVEL_VENDA"), QStringLiteral("P_BLOQUEADO"),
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

// A summary row's column counts as empty when it is null.
bool vazio(sql::Query &resumo, const QString &column)
{
    return resumo.fieldByName(column).asString().isEmpty();
}

} // namespace

QStringList sqlRastreabilidade()
{
    return lines(
        "SELECT TM.SEQUENCIAL_LINHA, TM.RASTREABILIDADE_ORIGINAL, TM.CODIGO_LINHA,\n"
        "       COALESCE(TM.CODIGO_LINHA, '') || ' ' || COALESCE(TM.DESCRICAO_LINHA, '') DESCRICAO_LINHA,\n"
        "       TM.SEQUENCIAL_PRODUTO, TM.CODIGO_PRODUTO, TM.DESCRICAO_PRODUTO,\n"
        "       COALESCE(TM.RASTREABILIDADE, '-') RASTREABILIDADE,\n"
        "       TM.CODIGO_PAIS,\n"
        "       COALESCE(TM.CODIGO_PAIS::text, '') || ' ' || COALESCE(TM.DESCRICAO_PAIS, 'Mercado Interno') DESCRICAO_PAIS,\n"
        "       TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA) DATA_ETIQUETA, TM.DATA_ABATE,\n"
        "       date_trunc('day', TM.DATA_VALIDADE) DATA_VALIDADE,\n"
        "       TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN TM.SEQUENCIA_ABATE::text\n"
        "            ELSE COALESCE(TM.CODIGO_CAMARA::text, '') || ' ' || COALESCE(TM.DESCRICAO_CAMARA, '') END DESCRICAO_CAMARA,\n"
        "       COUNT(*) CAIXAS,\n"
        "       SUM(TM.QUANTIDADE) QTD_PC,\n"
        "       SUM(COALESCE(TM.PESO, 0)) PESO,\n"
        "       CASE WHEN :P_CODIGO_EMPRESA::numeric = 0 THEN '(0) - Todas '\n"
        "            ELSE (SELECT '(' || TO_CHAR(E.CODIGO_EMPRESA, '09') || ') - ' || E.RAZAO_SOCIAL\n"
        "                    FROM VESKA_FIS.EMPRESA E\n"
        "                   WHERE E.CODIGO_EMPRESA = :P_CODIGO_EMPRESA::numeric) END P_EMPRESA,\n"
        "       TRIM(SESSION_USER) USUARIO\n"
        "  FROM (\n"
        "SELECT V.ID_CAMARA, V.SEQUENCIAL_LINHA, V.SEQUENCIAL_PRODUTO, V.CODIGO_PRODUTO, V.DESCRICAO_PRODUTO,\n"
        "       V.PESO, V.QUANTIDADE, V.DATA_ABATE, V.DATA_PRODUCAO, V.DATA_VALIDADE,\n"
        "       LI.CODIGO_LINHA, LI.DESCRICAO DESCRICAO_LINHA,\n"
        "       PKG_PARAMETROS.REFORMATA_COD_RASTREABILIDADE(I.CODIGO_EMPRESA, I.RASTREABILIDADE) RASTREABILIDADE,\n"
        "       I.RASTREABILIDADE RASTREABILIDADE_ORIGINAL,\n"
        "       PAIS.CODIGO_PAIS, PAIS.DESCRICAO DESCRICAO_PAIS,\n"
        "       V.DATA_MOVIMENTO DATA_ETIQUETA,\n"
        "       CASE WHEN :p_listarSIF::integer = 0 THEN V.CODIGO_SIF\n"
        "            WHEN :p_listarSIF::integer = 1 AND I.SIF <> 0 THEN I.SIF\n"
        "            ELSE V.CODIGO_SIF END CODIGO_SIF,\n"
        "       COALESCE((SELECT MAX(DA.SIGLA)\n"
        "                   FROM VESKA_PCP.LOTE_ENTRADA LE\n"
        "                   JOIN VESKA_PCP.QUARTEIO Q ON Q.ID_LOTE_ENTRADA = LE.ID_LOTE_ENTRADA\n"
        "                   JOIN VESKA_PEC.REGISTRO_ABATE RA ON Q.ID_REGISTRO_ABATE = RA.ID_REGISTRO_ABATE\n"
        "                   JOIN VESKA_PEC.LOTE_ABATE LA ON RA.ID_LOTE_ABATE = LA.ID_LOTE_ABATE\n"
        "                   JOIN VESKA_PEC.DESTINO_ABATE DA\n"
        "                     ON DA.ID_DESTINO_ABATE = CASE WHEN Q.BANDA = 1\n"
        "                                                   THEN COALESCE(RA.PROCEDENCIA_FINAL, LA.ID_DESTINO_ABATE)\n"
        "                                                   ELSE COALESCE(RA.PROCEDENCIA_FINAL_B, RA.PROCEDENCIA_FINAL,\n"
        "                                                                 LA.ID_DESTINO_ABATE) END\n"
        "                  WHERE LE.NUMERO_CAIXA = V.NUMERO_CAIXA),\n"
        "                (SELECT MAX(DA.SIGLA) FROM VESKA_PEC.DESTINO_ABATE DA\n"
        "                  WHERE DA.ID_DESTINO_ABATE = O.ID_DESTINO_ABATE),\n"
        "                'M.I.') HABILITACAO,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN NULL ELSE CA.CODIGO_CAMARA END CODIGO_CAMARA,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN NULL ELSE CA.DESCRICAO END DESCRICAO_CAMARA,\n"
        "       CASE WHEN :p_listar_sequencia_abate::integer = 1 THEN V.SEQUENCIA_ABATE END SEQUENCIA_ABATE\n"
        "  FROM VESKA.V_POSICAO_ETIQUETA_R200 V\n"
        "  LEFT JOIN VESKA_VEN.ORDEM_VENDA O ON V.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA\n"
        "  LEFT JOIN VESKA_FIS.PAIS PAIS ON O.PAIS_DESTINO = PAIS.ID_PAIS\n"
        "  LEFT JOIN VESKA_MAT.ALMOXARIFADO A ON V.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO\n"
        "  LEFT JOIN VESKA_PCP.ITEM_TABELA_PCP I ON V.ID_ITEM_TABELA_PCP = I.ID_ITEM_TABELA_PCP\n"
        "  JOIN VESKA_VEN.LINHA LI ON V.SEQUENCIAL_LINHA = LI.SEQUENCIAL_LINHA\n"
        "  LEFT JOIN VESKA_MAT.CAMARA CA ON V.ID_CAMARA = CA.ID_CAMARA\n"
        " WHERE 1 = 1\n" R200_FIXED_CONDITIONS
        "   AND (:P_CODIGO_PRODUTO::numeric = 0 OR V.CODIGO_PRODUTO = :P_CODIGO_PRODUTO::numeric)\n"
        "   AND (:FILTRA_SIF::numeric = 0 OR V.CODIGO_SIF IN (SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 2))\n"
        "   /*P_CODIGO_EMPRESA(I)*/ AND A.CODIGO_EMPRESA = :P_CODIGO_EMPRESA::numeric /*P_CODIGO_EMPRESA(F)*/\n"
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
        "       ) TM\n"
        " GROUP BY TM.SEQUENCIAL_LINHA, TM.CODIGO_LINHA, TM.DESCRICAO_LINHA, TM.SEQUENCIAL_PRODUTO, TM.CODIGO_PRODUTO,\n"
        "          TM.DESCRICAO_PRODUTO, TM.RASTREABILIDADE, TM.RASTREABILIDADE_ORIGINAL, TM.CODIGO_PAIS, TM.DESCRICAO_PAIS,\n"
        "          TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA), TM.DATA_ABATE, date_trunc('day', TM.DATA_VALIDADE),\n"
        "          TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA, TM.DESCRICAO_CAMARA, TM.SEQUENCIA_ABATE\n"
        " ORDER BY TM.CODIGO_LINHA NULLS LAST, TM.CODIGO_PAIS NULLS LAST, TM.CODIGO_PRODUTO NULLS LAST,\n"
        "          TM.RASTREABILIDADE NULLS LAST, date_trunc('day', TM.DATA_VALIDADE) NULLS LAST");
}

namespace {

// The two box lists share everything but a few segments.
QStringList sqlCaixas(bool enderecadas)
{
    QString text = QString::fromUtf8(
        "SELECT V.NUMERO_CAIXA, V.DATA_PRODUCAO, V.SEQUENCIA_ABATE\n"
        "  FROM VESKA.V_POSICAO_ETIQUETA_R200 V\n"
        "  LEFT JOIN VESKA_VEN.ORDEM_VENDA OV ON V.ID_ORDEM_VENDA = OV.ID_ORDEM_VENDA\n"
        "  LEFT JOIN VESKA_FIS.PAIS PAIS ON OV.PAIS_DESTINO = PAIS.ID_PAIS\n"
        "  JOIN VESKA_MAT.ALMOXARIFADO A ON V.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO\n"
        "  LEFT JOIN VESKA_MAT.CAMARA CA ON V.ID_CAMARA = CA.ID_CAMARA\n"
        "  LEFT JOIN VESKA_PCP.TABELA_PCP TP ON V.ID_TABELA_PCP = TP.ID_TABELA_PCP\n"
        "  LEFT JOIN VESKA_PCP.ITEM_TABELA_PCP I ON TP.ID_TABELA_PCP = I.ID_TABELA_PCP\n"
        "                                       AND I.SEQUENCIAL_PRODUTO = V.SEQUENCIAL_PRODUTO\n"
        " WHERE 1 = 1\n" R200_FIXED_CONDITIONS
        "   AND V.DATA_PRODUCAO = :P_DATA_PRODUCAO::timestamp\n"
        "   AND V.DATA_VALIDADE = :P_DATA_VALIDADE::timestamp\n"
        "   AND COALESCE(V.CODIGO_SIF, 0) = :P_CODIGO_SIF::integer\n"
        "   AND V.SEQUENCIAL_PRODUTO = :P_SEQUENCIAL_PRODUTO::integer\n"
        "@ENDERECADAS@"
        "@QUEBRA@"
        "   /*P_RASTREABILIDADE(I)*/ AND I.RASTREABILIDADE = :P_RASTREABILIDADE::text /*P_RASTREABILIDADE(F)*/\n"
        "   /*SEM_RASTREABILIDADE(I)*/ AND I.RASTREABILIDADE IS NULL /*SEM_RASTREABILIDADE(F)*/\n"
        "   /*P_CODIGO_EMPRESA(I)*/ AND A.CODIGO_EMPRESA = :P_CODIGO_EMPRESA::numeric /*P_CODIGO_EMPRESA(F)*/\n"
        "   /*P_LINHA(I)*/ AND V.SEQUENCIAL_LINHA = :P_LINHA::integer /*P_LINHA(F)*/\n"
        "   /*P_PALLET(I)*/ AND V.ID_PALLET = :P_PALLET::numeric /*P_PALLET(F)*/\n"
        "   /*P_ETIQUETA(I)*/ AND V.NUMERO_CAIXA = :P_ETIQUETA::text /*P_ETIQUETA(F)*/\n"
        "   /*P_ORDEM_VENDA(I)*/ AND V.ID_ORDEM_VENDA = :P_ORDEM_VENDA::numeric /*P_ORDEM_VENDA(F)*/\n"
        "   /*P_ORDEM_PRODUCAO(I)*/ AND V.ID_TABELA_PCP = :P_ORDEM_PRODUCAO::numeric /*P_ORDEM_PRODUCAO(F)*/\n"
        "   /*P_DESTINO(I)*/ AND PAIS.CODIGO_PAIS = :P_DESTINO::integer /*P_DESTINO(F)*/\n"
        "   /*P_SEM_DESTINO(I)*/ AND PAIS.CODIGO_PAIS IS NULL /*P_SEM_DESTINO(F)*/\n"
        "   /*P_DATA_ABATE(I)*/ AND V.DATA_ABATE = :P_DATA_ABATE::timestamp /*P_DATA_ABATE(F)*/\n"
        "   /*P_SEM_DATA_ABATE(I)*/ AND V.DATA_ABATE IS NULL /*P_SEM_DATA_ABATE(F)*/\n"
        "   /*P_CONTRATO(I)*/ AND V.ID_ORDEM_VENDA = :P_CONTRATO::numeric /*P_CONTRATO(F)*/\n"
        "   /*SEM_CONTRATO(I)*/ AND V.ID_ORDEM_VENDA IS NULL /*SEM_CONTRATO(F)*/\n"
        "   /*P_CAMARA(I)*/ AND CA.CODIGO_CAMARA = :P_CAMARA::integer /*P_CAMARA(F)*/\n"
        "   /*P_SEM_CAMARA(I)*/ AND V.ID_CAMARA IS NULL /*P_SEM_CAMARA(F)*/\n"
        "@DATA@"
        R200_PANEL_SEGMENTS
        " ORDER BY V.DATA_PRODUCAO");
    text.replace(QStringLiteral("@ENDERECADAS@"), enderecadas ? QStringLiteral("   AND V.ID_CAMARA IS NOT NULL\n") : QString());
    text.replace(QStringLiteral("@QUEBRA@"),
                 enderecadas ? QString()
                             : QStringLiteral("   /*P_QUEBRA_ENDERECAMENTO(I)*/ AND V.ID_CAMARA IS NULL /*P_QUEBRA_ENDERECAMENTO(F)*/\n"));
    text.replace(QStringLiteral("@DATA@"), enderecadas ? QStringLiteral(R200_SEGMENT_P_DATA) : QString());
    return text.split(QLatin1Char('\n'));
}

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

void boxListBeforeOpen(sql::Query &q, const ReportFilters &f, sql::Query &resumo, bool enderecadas)
{
    AlternaTrechosSQL(q, kSegmentosCaixas, false);
    Segmentos seg(q);

    // The keys of the summary row and the fixed conditions.
    q.setParam(QStringLiteral("P_SEQUENCIAL_PRODUTO"), resumo.fieldByName(QStringLiteral("SEQUENCIAL_PRODUTO")).asFloat());
    q.setParam(QStringLiteral("P_DATA_PRODUCAO"), resumo.fieldByName(QStringLiteral("DATA_PRODUCAO")).asDateTime());
    q.setParam(QStringLiteral("P_DATA_VALIDADE"), resumo.fieldByName(QStringLiteral("DATA_VALIDADE")).asDateTime());
    q.setParam(QStringLiteral("P_CODIGO_SIF"), resumo.fieldByName(QStringLiteral("CODIGO_SIF")).asFloat());
    q.setParam(QStringLiteral("P_DIA_ESTOQUE_INI"), f.diasEstoqueIni);
    q.setParam(QStringLiteral("P_DIA_ESTOQUE_FIM"), f.diasEstoqueFim);
    q.setParam(QStringLiteral("P_TENDAL"), f.tendal ? 1 : 0);
    q.setParam(QStringLiteral("P_DESOSSA"), f.desossa ? 1 : 0);
    q.setParam(QStringLiteral("P_MIUDO"), f.miudos ? 1 : 0);
    q.setParam(QStringLiteral("P_SUBPRODUTO"), f.subProduto ? 1 : 0);
    q.setParam(QStringLiteral("FILTRA_DATA_BASE"), f.flags.vUtilizaFiltroDataBase ? 1 : 0);

    segmentosDoPainel(seg, q, f);

    // What the summary row itself narrows: the boxes with its value, or with none.
    static const struct
    {
        const char *column;
        const char *segment; // also the name of its parameter
        const char *segmentWhenEmpty;
    } porLinha[] = {
        {"SEQUENCIAL_LINHA", "P_LINHA", nullptr},
        {"CODIGO_CAMARA", "P_CAMARA", "P_SEM_CAMARA"},
        {"RASTREABILIDADE_ORIGINAL", "P_RASTREABILIDADE", "SEM_RASTREABILIDADE"},
        {"CODIGO_PAIS", "P_DESTINO", "P_SEM_DESTINO"},
        {"DATA_ABATE", "P_DATA_ABATE", "P_SEM_DATA_ABATE"},
    };
    for (const auto &r : porLinha) {
        const QString column = QLatin1String(r.column);
        if (!vazio(resumo, column)) {
            seg.on(QLatin1String(r.segment));
            q.setParam(QLatin1String(r.segment), resumo.fieldByName(column).value());
        } else if (r.segmentWhenEmpty) {
            seg.on(QLatin1String(r.segmentWhenEmpty));
        }
    }
    if (enderecadas && f.dataProducao) {
        seg.on(QStringLiteral("P_DATA"));
        q.setParam(QStringLiteral("P_DATA_INICIAL"), f.dataProducaoIni);
        q.setParam(QStringLiteral("P_DATA_FINAL"), f.dataProducaoFim);
    }
    if (!enderecadas && f.agruparEnderecadas)
        seg.on(QStringLiteral("P_QUEBRA_ENDERECAMENTO"));
    seg.apply();
}

} // namespace

QStringList sqlRastreabilidadeAna()
{
    return sqlCaixas(false);
}

QStringList sqlRastreabilidadeAnaEnderecadas()
{
    return sqlCaixas(true);
}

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

void Q_RastreabilidadeAnaBeforeOpen(sql::Query &q, const ReportFilters &f, sql::Query &resumo)
{
    boxListBeforeOpen(q, f, resumo, false);
}

void Q_RastreabilidadeAnaEnderecadasBeforeOpen(sql::Query &q, const ReportFilters &f, sql::Query &resumo)
{
    boxListBeforeOpen(q, f, resumo, true);
}

} // namespace r200
