-- R200 - Rastreabilidade - Estoque Físico Produto: the run's statement.
--
-- As it stands, one row per box in the summary's order, each with its summary row's values
-- beside it (window aggregates over the summary's key), so that each summary row lists
-- exactly the boxes it counts, the CAIXAS rows that follow one another from its first: the
-- "Analítico" option. With the
-- segment LISTA_CAIXAS switched off it gives the summary rows alone, for the options without
-- box lists: the same derivation, grouped by the summary's key only.
--
-- Every value is a psql variable (:'NAME'), so that psql runs the file as it stands; the
-- module binds them as parameters. Each optional condition stands between its segment's
-- markers, switched by the run as the filters call for (r200-report --sql prints the
-- statement as a run switches it, with its values).
SELECT TM.SEQUENCIAL_LINHA, TM.RASTREABILIDADE_ORIGINAL, TM.CODIGO_LINHA,
       COALESCE(TM.CODIGO_LINHA, '') || ' ' || COALESCE(TM.DESCRICAO_LINHA, '') DESCRICAO_LINHA,
       TM.SEQUENCIAL_PRODUTO, TM.CODIGO_PRODUTO, TM.DESCRICAO_PRODUTO,
       COALESCE(TM.RASTREABILIDADE, '-') RASTREABILIDADE,
       TM.CODIGO_PAIS,
       COALESCE(TM.CODIGO_PAIS::text, '') || ' ' || COALESCE(TM.DESCRICAO_PAIS, 'Mercado Interno') DESCRICAO_PAIS,
       TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA) DATA_ETIQUETA, TM.DATA_ABATE,
       date_trunc('day', TM.DATA_VALIDADE) DATA_VALIDADE,
       TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA,
       CASE WHEN :'p_listar_sequencia_abate'::integer = 1 THEN TM.SEQUENCIA_ABATE::text
            ELSE COALESCE(TM.CODIGO_CAMARA::text, '') || ' ' || COALESCE(TM.DESCRICAO_CAMARA, '') END DESCRICAO_CAMARA,
       CASE WHEN :'P_CODIGO_EMPRESA'::numeric = 0 THEN '(0) - Todas '
            ELSE (SELECT '(' || TO_CHAR(E.CODIGO_EMPRESA, '09') || ') - ' || E.RAZAO_SOCIAL
                    FROM VESKA_FIS.EMPRESA E
                   WHERE E.CODIGO_EMPRESA = :'P_CODIGO_EMPRESA'::numeric) END P_EMPRESA,
       TRIM(SESSION_USER) USUARIO,
       -- With the box lists every group below is one box, and the sums run over the boxes
       -- of the summary row.
       COUNT(*) /*LISTA_CAIXAS(I)*/ OVER W /*LISTA_CAIXAS(F)*/ CAIXAS,
       SUM(TM.QUANTIDADE) /*LISTA_CAIXAS(I)*/ OVER W /*LISTA_CAIXAS(F)*/ QTD_PC,
       SUM(COALESCE(TM.PESO, 0)) /*LISTA_CAIXAS(I)*/ OVER W /*LISTA_CAIXAS(F)*/ PESO
       /*LISTA_CAIXAS(I)*/,
       TM.NUMERO_CAIXA, TM.SEQUENCIA_ABATE_CAIXA, TM.ID_CAMARA, TM.QUANTIDADE QTD_PC_CAIXA,
       COALESCE(TM.PESO, 0) PESO_CAIXA /*LISTA_CAIXAS(F)*/
  FROM (
-- The run's boxes, one row each, with the columns the summary groups by.
-- Read a product line and destination at a time, in the summary's order (the destinations of a
-- line by country code, the home market and unknown countries last): the server then sorts one
-- line's boxes for one destination at a time, so the first page waits for those boxes only,
-- not for the whole stock nor a whole line. The destination's code is the driving row's, so
-- that the server knows the rows come in that order. A destination is a list of stretches of
-- sales-order numbers, and each stretch's boxes a query of their own (OFFSET 0) that reads
-- exactly those boxes, each box once, through the stock-by-destination index: the line is
-- written as the list of its products, the company as the list of its warehouses and the
-- destination as the stretch, the index's first three columns.
SELECT LI.CODIGO_LINHA, LI.DESCRICAO DESCRICAO_LINHA, LI.CODIGO_PAIS, CL.*
  FROM (SELECT L.SEQUENCIAL_LINHA, L.CODIGO_LINHA, L.DESCRICAO, D.CODIGO_PAIS, D.ORDENS_DE, D.ORDENS_ATE
          FROM VESKA_VEN.LINHA L
         CROSS JOIN (
               -- Each destination as the stretches of sales-order numbers that are its boxes'
               -- orders, a box without an order numbered below every order: an order of a
               -- country on file is that country's; every other number (no order, an order of no
               -- country, one this session does not see) has no destination. Neighbouring
               -- stretches of one destination are one.
               SELECT S.CODIGO_PAIS, ARRAY_AGG(S.DE ORDER BY S.DE) ORDENS_DE, ARRAY_AGG(S.ATE ORDER BY S.DE) ORDENS_ATE
                 FROM (SELECT R.CODIGO_PAIS, MIN(R.DE) DE, MAX(R.ATE) ATE
                         FROM (SELECT R.*, COUNT(*) FILTER (WHERE R.NOVO) OVER (ORDER BY R.DE) TRECHO
                                 FROM (SELECT R.*,
                                              R.CODIGO_PAIS IS DISTINCT FROM LAG(R.CODIGO_PAIS) OVER (ORDER BY R.DE) NOVO
                                         FROM (SELECT O.ID_ORDEM_VENDA::bigint ID, PAIS.CODIGO_PAIS,
                                                      LAG(O.ID_ORDEM_VENDA::bigint, 1, -2147483650)
                                                          OVER (ORDER BY O.ID_ORDEM_VENDA) ANTERIOR
                                                 FROM (SELECT O.ID_ORDEM_VENDA, O.PAIS_DESTINO FROM VESKA_VEN.ORDEM_VENDA O
                                                       UNION ALL
                                                       -- Past every order number: closes the last stretch.
                                                       SELECT 2147483648, NULL) O
                                                 LEFT JOIN VESKA_FIS.PAIS PAIS ON O.PAIS_DESTINO = PAIS.ID_PAIS) O
                                        -- The numbers since the order before, then the order.
                                        CROSS JOIN LATERAL (VALUES (O.ANTERIOR + 1, O.ID - 1, NULL),
                                                                   (O.ID, O.ID, O.CODIGO_PAIS)) R(DE, ATE, CODIGO_PAIS)
                                        WHERE R.DE <= R.ATE) R) R
                        GROUP BY R.TRECHO, R.CODIGO_PAIS) S
                GROUP BY S.CODIGO_PAIS) D
         ORDER BY L.CODIGO_LINHA, D.CODIGO_PAIS) LI
 CROSS JOIN LATERAL (
SELECT V.ID_LOTE_ENTRADA, V.NUMERO_CAIXA, V.SEQUENCIA_ABATE SEQUENCIA_ABATE_CAIXA,
       V.ID_CAMARA, V.SEQUENCIAL_LINHA, V.SEQUENCIAL_PRODUTO, V.CODIGO_PRODUTO, V.DESCRICAO_PRODUTO,
       V.PESO, V.QUANTIDADE, V.DATA_ABATE, V.DATA_PRODUCAO, V.DATA_VALIDADE,
       PKG_PARAMETROS.REFORMATA_COD_RASTREABILIDADE(I.RASTREABILIDADE, FR.FIGURA, FR.DIGITOS) RASTREABILIDADE,
       I.RASTREABILIDADE RASTREABILIDADE_ORIGINAL,
       PAIS.DESCRICAO DESCRICAO_PAIS,
       V.DATA_MOVIMENTO DATA_ETIQUETA,
       CASE WHEN :'p_listarSIF'::integer = 0 THEN V.CODIGO_SIF
            WHEN :'p_listarSIF'::integer = 1 AND I.SIF <> 0 THEN I.SIF
            ELSE V.CODIGO_SIF END CODIGO_SIF,
       COALESCE(HQ.SIGLA, DAO.SIGLA, 'M.I.') HABILITACAO,
       CASE WHEN :'p_listar_sequencia_abate'::integer = 1 THEN NULL ELSE CA.CODIGO_CAMARA END CODIGO_CAMARA,
       CASE WHEN :'p_listar_sequencia_abate'::integer = 1 THEN NULL ELSE CA.DESCRICAO END DESCRICAO_CAMARA,
       CASE WHEN :'p_listar_sequencia_abate'::integer = 1 THEN V.SEQUENCIA_ABATE END SEQUENCIA_ABATE
  FROM UNNEST(LI.ORDENS_DE, LI.ORDENS_ATE) T(DE, ATE)
 CROSS JOIN LATERAL (
       SELECT V.*
         FROM VESKA.V_POSICAO_ETIQUETA_R200 V
        WHERE V.SEQUENCIAL_PRODUTO = ANY (ARRAY(SELECT PL.SEQUENCIAL_PRODUTO FROM VESKA_VEN.PRODUTO PL
                                               WHERE PL.SEQUENCIAL_LINHA = LI.SEQUENCIAL_LINHA))
          AND (:'FILTRA_DATA_BASE'::numeric = 1 OR (V.CANCELADO = 0 AND V.EXPEDIDO = 0))
          AND V.TIPO = 'E'
          -- The destination: one stretch of its sales-order numbers.
          AND CASE WHEN V.ID_ORDEM_VENDA IS NULL THEN -2147483649 ELSE V.ID_ORDEM_VENDA::bigint END
              BETWEEN T.DE AND T.ATE
          AND (   (V.TIPO_CLASSIFICACAO = 'CCO' AND :'P_TENDAL'::numeric = 1)
               OR (V.TIPO_CLASSIFICACAO = 'CSO' AND :'P_DESOSSA'::numeric = 1)
               OR (V.TIPO_CLASSIFICACAO = 'MIU' AND :'P_MIUDO'::numeric = 1)
               OR (V.TIPO_CLASSIFICACAO = 'SUB' AND :'P_SUBPRODUTO'::numeric = 1))
          -- Stock age: the server's date (in its own time zone, VESKA.DATA_SERVIDOR(), read by
          -- the run) minus the production date, in whole days, within the range. Written as a
          -- range on the production date itself; fractional bounds (a pasted "12,5") admit the
          -- whole days inside them. The date is bound rather than read here so that the planner
          -- knows how many boxes the range holds. Every bound is compared as a timestamp, the
          -- column's own type: a timestamp-to-date comparison is not leakproof, and behind the
          -- stock view's security barrier it would be checked only after the view.
          -- A condition that an index of its own could serve (a date, an empty column) is
          -- written "(...) IS TRUE", which no index serves: the boxes of a stretch are read
          -- through the stock-by-destination index, and another index would read the same boxes
          -- again for every stretch.
          AND (V.DATA_PRODUCAO >= (:'P_DATA_SERVIDOR'::date - FLOOR(:'P_DIA_ESTOQUE_FIM'::numeric)::integer)::timestamp) IS TRUE
          AND (V.DATA_PRODUCAO < (:'P_DATA_SERVIDOR'::date - CEIL(:'P_DIA_ESTOQUE_INI'::numeric)::integer + 1)::timestamp) IS TRUE
          AND (:'P_CODIGO_PRODUTO'::numeric = 0 OR V.CODIGO_PRODUTO = :'P_CODIGO_PRODUTO'::numeric)
          AND (:'FILTRA_SIF'::numeric = 0 OR V.CODIGO_SIF = ANY (:'P_LISTA_SIF'::numeric[]))
          -- The company compared as the warehouse's own column type; a fractional code matches
          -- no company. A box without a warehouse belongs to none.
          /*P_CODIGO_EMPRESA(I)*/ AND V.CODIGO_ALMOXARIFADO = ANY (ARRAY(
                  SELECT A.CODIGO_ALMOXARIFADO FROM VESKA_MAT.ALMOXARIFADO A
                   WHERE A.CODIGO_EMPRESA = CASE WHEN :'P_CODIGO_EMPRESA'::numeric = TRUNC(:'P_CODIGO_EMPRESA'::numeric)
                                                  AND ABS(:'P_CODIGO_EMPRESA'::numeric) < 2147483648
                                                 THEN :'P_CODIGO_EMPRESA'::numeric::integer END)) /*P_CODIGO_EMPRESA(F)*/
          /*P_LINHA(I)*/ AND V.SEQUENCIAL_LINHA = :'P_LINHA'::integer /*P_LINHA(F)*/
          /*P_PALLET(I)*/ AND V.ID_PALLET = :'P_PALLET'::numeric /*P_PALLET(F)*/
          /*P_ETIQUETA(I)*/ AND V.NUMERO_CAIXA = :'P_ETIQUETA'::text /*P_ETIQUETA(F)*/
          /*P_DATA_ABATE(I)*/ AND (V.DATA_ABATE >= :'P_DATA_ABATE_INICIAL'::date::timestamp) IS TRUE
                             AND (V.DATA_ABATE < (:'P_DATA_ABATE_FINAL'::date + 1)::timestamp) IS TRUE /*P_DATA_ABATE(F)*/
          /*P_ORDEM_VENDA(I)*/ AND V.ID_ORDEM_VENDA = :'P_ORDEM_VENDA'::numeric /*P_ORDEM_VENDA(F)*/
          /*P_ORDEM_PRODUCAO(I)*/ AND V.ID_TABELA_PCP = :'P_ORDEM_PRODUCAO'::numeric /*P_ORDEM_PRODUCAO(F)*/
          /*P_CONTRATO(I)*/ AND V.ID_ORDEM_VENDA = :'P_CONTRATO'::numeric /*P_CONTRATO(F)*/
          /*SEM_CONTRATO(I)*/ AND (V.ID_ORDEM_VENDA IS NULL) IS TRUE /*SEM_CONTRATO(F)*/
          /*P_SEM_CAMARA(I)*/ AND (V.ID_CAMARA IS NULL) IS TRUE /*P_SEM_CAMARA(F)*/
          -- The production-date range, whole days from the first to the last.
          /*P_DATA(I)*/ AND (V.DATA_PRODUCAO >= :'P_DATA_INICIAL'::date::timestamp) IS TRUE
                       AND (V.DATA_PRODUCAO < (:'P_DATA_FINAL'::date + 1)::timestamp) IS TRUE /*P_DATA(F)*/
          /*P_ALMOXARIFADO(I)*/ AND V.CODIGO_ALMOXARIFADO = :'P_ALMOXARIFADO'::numeric /*P_ALMOXARIFADO(F)*/
          /*P_MIX_PRODUTO(I)*/ AND V.SEQUENCIAL_PRODUTO = ANY (:'P_LISTA_MIX'::numeric[]) /*P_MIX_PRODUTO(F)*/
          /*P_DATA_BASE(I)*/ AND (V.DATA_MOVIMENTACAO_SAIDA > :'DATA_BASE'::timestamp OR V.DATA_MOVIMENTACAO_SAIDA IS NULL)
                            AND V.DATA_ETIQUETA <= :'DATA_BASE'::timestamp /*P_DATA_BASE(F)*/
          /*P_ID_TIPO_CONSERVACAO(I)*/ AND V.ID_TIPO_CONSERVACAO = :'P_ID_TIPO_CONSERVACAO'::numeric /*P_ID_TIPO_CONSERVACAO(F)*/
          /*P_BLOQUEADO(I)*/ AND V.BLOQUEADO = 0 /*P_BLOQUEADO(F)*/
       OFFSET 0) V
  LEFT JOIN VESKA_VEN.ORDEM_VENDA O ON V.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
  LEFT JOIN VESKA_FIS.PAIS PAIS ON O.PAIS_DESTINO = PAIS.ID_PAIS
  LEFT JOIN VESKA_PCP.ITEM_TABELA_PCP I ON V.ID_ITEM_TABELA_PCP = I.ID_ITEM_TABELA_PCP
  -- The company's format joined once, so that the reformat function is inlined.
  LEFT JOIN VESKA_PCP.FORMATO_RASTREABILIDADE FR ON FR.CODIGO_EMPRESA = I.CODIGO_EMPRESA
  LEFT JOIN VESKA_MAT.CAMARA CA ON V.ID_CAMARA = CA.ID_CAMARA
  -- Habilitation: the greatest destination of the box's quarters (the box number is unique,
  -- so its quarters are those of its entry lot), else the sales order's.
  LEFT JOIN LATERAL (SELECT MAX(DA.SIGLA) SIGLA
                       FROM VESKA_PCP.QUARTEIO Q
                       JOIN VESKA_PEC.REGISTRO_ABATE RA ON Q.ID_REGISTRO_ABATE = RA.ID_REGISTRO_ABATE
                       JOIN VESKA_PEC.LOTE_ABATE LA ON RA.ID_LOTE_ABATE = LA.ID_LOTE_ABATE
                       JOIN VESKA_PEC.DESTINO_ABATE DA
                         ON DA.ID_DESTINO_ABATE = CASE WHEN Q.BANDA = 1
                                                       THEN COALESCE(RA.PROCEDENCIA_FINAL, LA.ID_DESTINO_ABATE)
                                                       ELSE COALESCE(RA.PROCEDENCIA_FINAL_B, RA.PROCEDENCIA_FINAL,
                                                                     LA.ID_DESTINO_ABATE) END
                      WHERE Q.ID_LOTE_ENTRADA = V.ID_LOTE_ENTRADA) HQ ON TRUE
  LEFT JOIN VESKA_PEC.DESTINO_ABATE DAO ON DAO.ID_DESTINO_ABATE = O.ID_DESTINO_ABATE
-- The conditions on what the boxes are joined to.
 WHERE TRUE
   /*P_DESTINO(I)*/ AND PAIS.CODIGO_PAIS = :'P_DESTINO'::numeric /*P_DESTINO(F)*/
   /*P_CAMARA(I)*/ AND CA.CODIGO_CAMARA = :'P_CAMARA'::numeric /*P_CAMARA(F)*/
   /*P_DISPONIVEL_VENDA(I)*/ AND COALESCE(CA.NAO_DISPONIVEL_VENDA, 0) = 0 /*P_DISPONIVEL_VENDA(F)*/
        OFFSET 0) CL
       ) TM
-- The summary's key: line, destination, product, traceability code and validity as printed,
-- then every other column the summary groups by, so that equal keys are exactly the boxes of
-- one row; with the box lists, each box alone.
 GROUP BY TM.CODIGO_LINHA, TM.CODIGO_PAIS, TM.CODIGO_PRODUTO, TM.RASTREABILIDADE, date_trunc('day', TM.DATA_VALIDADE),
          TM.SEQUENCIAL_LINHA, TM.DESCRICAO_LINHA, TM.SEQUENCIAL_PRODUTO, TM.DESCRICAO_PRODUTO,
          TM.RASTREABILIDADE_ORIGINAL, TM.DESCRICAO_PAIS, TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA),
          TM.DATA_ABATE, TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA, TM.DESCRICAO_CAMARA, TM.SEQUENCIA_ABATE
          /*LISTA_CAIXAS(I)*/, TM.ID_LOTE_ENTRADA, TM.NUMERO_CAIXA, TM.SEQUENCIA_ABATE_CAIXA, TM.ID_CAMARA,
          TM.QUANTIDADE, TM.PESO /*LISTA_CAIXAS(F)*/
/*LISTA_CAIXAS(I)*/
WINDOW W AS (PARTITION BY TM.CODIGO_LINHA, TM.CODIGO_PAIS, TM.CODIGO_PRODUTO, TM.RASTREABILIDADE,
                          date_trunc('day', TM.DATA_VALIDADE), TM.SEQUENCIAL_LINHA, TM.DESCRICAO_LINHA,
                          TM.SEQUENCIAL_PRODUTO, TM.DESCRICAO_PRODUTO, TM.RASTREABILIDADE_ORIGINAL,
                          TM.DESCRICAO_PAIS, TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA),
                          TM.DATA_ABATE, TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA,
                          TM.DESCRICAO_CAMARA, TM.SEQUENCIA_ABATE) /*LISTA_CAIXAS(F)*/
 ORDER BY TM.CODIGO_LINHA, TM.CODIGO_PAIS, TM.CODIGO_PRODUTO, TM.RASTREABILIDADE, date_trunc('day', TM.DATA_VALIDADE),
          TM.SEQUENCIAL_LINHA, TM.DESCRICAO_LINHA, TM.SEQUENCIAL_PRODUTO, TM.DESCRICAO_PRODUTO,
          TM.RASTREABILIDADE_ORIGINAL, TM.DESCRICAO_PAIS, TM.DATA_PRODUCAO, date_trunc('day', TM.DATA_ETIQUETA),
          TM.DATA_ABATE, TM.CODIGO_SIF, TM.HABILITACAO, TM.CODIGO_CAMARA, TM.DESCRICAO_CAMARA, TM.SEQUENCIA_ABATE
          /*LISTA_CAIXAS(I)*/, TM.ID_LOTE_ENTRADA /*LISTA_CAIXAS(F)*/
