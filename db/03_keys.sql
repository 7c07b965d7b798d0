-- Foreign keys and the indexes the report's statements need. Loaded last, after any bulk
-- load, so that a million boxes go in without per-row key checks and index upkeep.

\set ON_ERROR_STOP on

ALTER TABLE veska_mat.almoxarifado
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa;
ALTER TABLE veska_ven.produto
    ADD FOREIGN KEY (sequencial_linha) REFERENCES veska_ven.linha,
    ADD FOREIGN KEY (id_tipo_conservacao) REFERENCES veska_ven.tipo_conservacao;
ALTER TABLE veska_ven.produto_mix_item
    ADD FOREIGN KEY (id_produto_mix) REFERENCES veska_ven.produto_mix,
    ADD FOREIGN KEY (sequencial_produto) REFERENCES veska_ven.produto;
ALTER TABLE veska_ven.ordem_venda
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa,
    ADD FOREIGN KEY (pais_destino) REFERENCES veska_fis.pais,
    ADD FOREIGN KEY (id_destino_abate) REFERENCES veska_pec.destino_abate;
ALTER TABLE veska_ven.parametros
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa,
    ADD FOREIGN KEY (almoxarifado_padrao) REFERENCES veska_mat.almoxarifado;
ALTER TABLE veska_pec.lote_abate
    ADD FOREIGN KEY (id_destino_abate) REFERENCES veska_pec.destino_abate;
ALTER TABLE veska_pec.registro_abate
    ADD FOREIGN KEY (id_lote_abate) REFERENCES veska_pec.lote_abate,
    ADD FOREIGN KEY (procedencia_final) REFERENCES veska_pec.destino_abate,
    ADD FOREIGN KEY (procedencia_final_b) REFERENCES veska_pec.destino_abate;
ALTER TABLE veska_pcp.tabela_pcp
    ADD FOREIGN KEY (id_linha_producao) REFERENCES veska_pcp.linha_producao,
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa;
ALTER TABLE veska_pcp.item_tabela_pcp
    ADD FOREIGN KEY (id_tabela_pcp) REFERENCES veska_pcp.tabela_pcp,
    ADD FOREIGN KEY (sequencial_produto) REFERENCES veska_ven.produto,
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa;
ALTER TABLE veska_pcp.formato_rastreabilidade
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa;
ALTER TABLE veska_pcp.lote_entrada
    ADD FOREIGN KEY (sequencial_produto) REFERENCES veska_ven.produto,
    ADD FOREIGN KEY (id_camara) REFERENCES veska_mat.camara,
    ADD FOREIGN KEY (codigo_almoxarifado) REFERENCES veska_mat.almoxarifado,
    ADD FOREIGN KEY (id_pallet) REFERENCES veska_pcp.pallet,
    ADD FOREIGN KEY (id_item_tabela_pcp) REFERENCES veska_pcp.item_tabela_pcp,
    ADD FOREIGN KEY (id_ordem_venda) REFERENCES veska_ven.ordem_venda;
ALTER TABLE veska_pcp.quarteio
    ADD FOREIGN KEY (id_lote_entrada) REFERENCES veska_pcp.lote_entrada,
    ADD FOREIGN KEY (id_registro_abate) REFERENCES veska_pec.registro_abate;
ALTER TABLE veska.usuario_empresa
    ADD FOREIGN KEY (codigo_empresa) REFERENCES veska_fis.empresa;

-- Box by label number: the label filter, the label description and the habilitation
-- look-up all match on it.
CREATE UNIQUE INDEX lote_entrada_numero_caixa_ux ON veska_pcp.lote_entrada (numero_caixa);

-- The boxes of one summary row: product, production date, validity and packing SIF
-- (a missing SIF counts as 0).
CREATE INDEX lote_entrada_chave_resumo_ix ON veska_pcp.lote_entrada
    (sequencial_produto, data_producao, data_validade, (coalesce(codigo_sif, 0)));

-- Boxes in stock (neither shipped nor cancelled) by production date: the summary's stock
-- age range and production date filter.
CREATE INDEX lote_entrada_estoque_producao_ix ON veska_pcp.lote_entrada (data_producao)
    WHERE cancelado = 0 AND expedido = 0;

-- Boxes by product, warehouse and destination: the summary reads one product line's boxes
-- at a time, of the chosen company's warehouses, one stretch of a destination's sales-order
-- numbers at a time (a box without an order numbered below every order), so that each box is
-- read once. It carries every column the stock view takes from a box, so that the summary
-- reads the index alone and not a table page per box (a line's boxes lie all over the table),
-- and it holds the boxes that left stock too, for the stock at a base date. The order number
-- is written as the summary writes it: a CASE, not a COALESCE, passes the stock view's
-- security barrier.
CREATE INDEX lote_entrada_produto_destino_ix ON veska_pcp.lote_entrada
    (sequencial_produto, codigo_almoxarifado,
     (CASE WHEN id_ordem_venda IS NULL THEN -2147483649 ELSE id_ordem_venda::bigint END), data_producao)
    INCLUDE (id_lote_entrada, numero_caixa, peso, quantidade, data_validade, data_movimento,
             data_movimentacao_saida, bloqueado, id_camara, id_pallet, id_item_tabela_pcp,
             id_ordem_venda, codigo_sif, sequencia_abate, data_abate, cancelado, expedido);

-- Boxes marked shipped or cancelled that still lack an exit date: the box-label pick list
-- (newest production first) and the consistency check of the base-date filter. The
-- predicate is written as those statements write it, so the planner can match it.
CREATE INDEX lote_entrada_saida_pendente_ix ON veska_pcp.lote_entrada (data_producao, codigo_almoxarifado)
    WHERE (coalesce(expedido, 0) + coalesce(cancelado, 0)) > 0 AND data_movimentacao_saida IS NULL;

-- Boxes in stock by production date, newest first: the box-label pick list, which a paged
-- cursor reads from the top. The predicate is written as that statement writes it.
CREATE INDEX lote_entrada_em_estoque_ix ON veska_pcp.lote_entrada (data_producao)
    WHERE (coalesce(expedido, 0) + coalesce(cancelado, 0)) = 0 AND data_movimentacao_saida IS NULL;

-- Filters on the summary and the box lists, and foreign keys of the box table.
CREATE INDEX lote_entrada_almoxarifado_ix ON veska_pcp.lote_entrada (codigo_almoxarifado);
CREATE INDEX lote_entrada_camara_ix ON veska_pcp.lote_entrada (id_camara);
CREATE INDEX lote_entrada_pallet_ix ON veska_pcp.lote_entrada (id_pallet);
CREATE INDEX lote_entrada_ordem_venda_ix ON veska_pcp.lote_entrada (id_ordem_venda);
CREATE INDEX lote_entrada_item_tabela_pcp_ix ON veska_pcp.lote_entrada (id_item_tabela_pcp);
CREATE INDEX lote_entrada_data_abate_ix ON veska_pcp.lote_entrada (data_abate);

-- The habilitation of a box reads its quarters: index-only, with the record and the side.
CREATE INDEX quarteio_lote_entrada_ix ON veska_pcp.quarteio (id_lote_entrada) INCLUDE (id_registro_abate, banda);
CREATE INDEX quarteio_registro_abate_ix ON veska_pcp.quarteio (id_registro_abate);
-- A quarter's row policy asks whether its box is one of the session's warehouses: answered
-- from this index alone, the check costs the report a few per cent instead of a fifth.
CREATE INDEX lote_entrada_caixa_almoxarifado_ix ON veska_pcp.lote_entrada (id_lote_entrada)
    INCLUDE (codigo_almoxarifado);
CREATE INDEX registro_abate_lote_abate_ix ON veska_pec.registro_abate (id_lote_abate);
-- The next step of a box's habilitation, from its quarter's record: index-only as well.
CREATE INDEX registro_abate_habilitacao_ix ON veska_pec.registro_abate (id_registro_abate)
    INCLUDE (id_lote_abate, procedencia_final, procedencia_final_b);
CREATE INDEX item_tabela_pcp_tabela_produto_ix ON veska_pcp.item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX item_tabela_pcp_produto_ix ON veska_pcp.item_tabela_pcp (sequencial_produto);
CREATE INDEX produto_linha_ix ON veska_ven.produto (sequencial_linha);
CREATE INDEX ordem_venda_empresa_ix ON veska_ven.ordem_venda (codigo_empresa);
CREATE INDEX almoxarifado_empresa_ix ON veska_mat.almoxarifado (codigo_empresa);
CREATE INDEX tabela_pcp_empresa_ix ON veska_pcp.tabela_pcp (codigo_empresa, data_programacao);
CREATE INDEX pallet_abertura_ix ON veska_pcp.pallet (data_abertura);
