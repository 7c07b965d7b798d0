-- Brings a database set up by an earlier R200 version to where 02_routines.sql makes its
-- routines, views, row policies and rights anew. r200-db-setup --upgrade runs it as the
-- database's owner, in the upgrade's one transaction, then 02_routines.sql. Tables, keys and
-- rows stay. What an earlier version made and this one no longer makes goes too, so an
-- upgraded database holds what a new one does.
--
-- A later version that changes a table of 01_schema.sql or a key of 03_keys.sql adds that
-- change here, written so that it does nothing where the change is already made.

\set ON_ERROR_STOP on

-- 0.2.0: the index that answers a carcass quarter's row policy (03_keys.sql).
CREATE INDEX IF NOT EXISTS lote_entrada_caixa_almoxarifado_ix ON veska_pcp.lote_entrada (id_lote_entrada)
    INCLUDE (codigo_almoxarifado);

-- 0.2.0: the boxes by product, warehouse and destination (03_keys.sql) in place of
-- the index by product and warehouse alone.
DROP INDEX IF EXISTS veska_pcp.lote_entrada_estoque_produto_ix;
CREATE INDEX IF NOT EXISTS lote_entrada_produto_destino_ix ON veska_pcp.lote_entrada
    (sequencial_produto, codigo_almoxarifado,
     (CASE WHEN id_ordem_venda IS NULL THEN -2147483649 ELSE id_ordem_venda::bigint END), data_producao)
    INCLUDE (id_lote_entrada, numero_caixa, peso, quantidade, data_validade, data_movimento,
             data_movimentacao_saida, bloqueado, id_camara, id_pallet, id_item_tabela_pcp,
             id_ordem_venda, codigo_sif, sequencia_abate, data_abate, cancelado, expedido);

DO $$
DECLARE
    t record;
    v_lista text;
BEGIN
    -- The row policies first: they call the session routines.
    FOR t IN SELECT p.polname, n.nspname, c.relname
               FROM pg_catalog.pg_policy p
               JOIN pg_catalog.pg_class c ON c.oid = p.polrelid
               JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
              WHERE n.nspname IN ('veska', 'veska_fis', 'veska_mat', 'veska_ven', 'veska_pcp', 'veska_pec')
    LOOP
        EXECUTE format('DROP POLICY %I ON %I.%I', t.polname, t.nspname, t.relname);
    END LOOP;

    -- Every view in one statement, so views built on each other go together.
    SELECT string_agg(format('%I.%I', n.nspname, c.relname), ', ')
      INTO v_lista
      FROM pg_catalog.pg_class c
      JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
     WHERE c.relkind = 'v' AND n.nspname IN ('veska', 'pkg_veska', 'pkg_parametros');
    IF v_lista IS NOT NULL THEN
        EXECUTE 'DROP VIEW ' || v_lista;
    END IF;

    SELECT string_agg(format('%I.%I(%s)', n.nspname, p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid)), ', ')
      INTO v_lista
      FROM pg_catalog.pg_proc p
      JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
     WHERE n.nspname IN ('veska', 'pkg_veska', 'pkg_parametros');
    IF v_lista IS NOT NULL THEN
        EXECUTE 'DROP ROUTINE ' || v_lista;
    END IF;
END
$$;

-- 0.1.0 let every login reach the schema veska; only the application role does now.
REVOKE ALL ON SCHEMA veska, veska_fis, veska_mat, veska_ven, veska_pcp, veska_pec,
                     pkg_veska, pkg_parametros FROM PUBLIC;
