-- Session routines, the list table, the stock-position view and the rights of the
-- application role. Loaded after 01_schema.sql by the same owner.

\set ON_ERROR_STOP on

-- ---------------------------------------------------------------------------------------
-- Application role
-- ---------------------------------------------------------------------------------------

-- Stores a new role password (owner only). The clear text never leaves this call.
CREATE FUNCTION veska.define_senha_role(p_senha text) RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF p_senha IS NULL OR p_senha = '' THEN
        RAISE EXCEPTION 'A senha da role VESKA_USER não pode ser vazia';
    END IF;
    INSERT INTO veska.senha_role (role, hash)
    VALUES ('veska_user', public.crypt(p_senha, public.gen_salt('bf', 8)))
    ON CONFLICT (role) DO UPDATE SET hash = EXCLUDED.hash;
END
$$;

-- The password is the gate to the suite's data, not the role: a member of veska_user may
-- SET ROLE to it without any password, so the role's rights alone open nothing. Every table
-- of the suite's data lets a row through only in a session that the enabling function has
-- marked (row policies below; the view checks the same). The mark is a session setting
-- holding an HMAC of the session's backend (its process id and the server's start time)
-- keyed with the password's stored hash: the session can read and set the setting, but
-- without the hash it cannot compute a value that passes, and a mark is worth nothing in
-- another backend. Nothing is written to mark a session, so this works on a read-only
-- standby too.

-- The mark of this backend. Owner only: it is what makes a session enabled.
CREATE FUNCTION veska.marca_sessao(p_hash text) RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT encode(public.hmac(concat(pg_backend_pid(), ':', date_part('epoch', pg_postmaster_start_time())),
                              p_hash, 'sha256'), 'hex')
$$;

-- True when the session's login user owns the suite's schemas (and so reads everything).
CREATE FUNCTION veska.sessao_do_dono() RETURNS boolean
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT coalesce((SELECT session_user = pg_get_userbyid(n.nspowner)
                       FROM pg_namespace n WHERE n.nspname = 'veska'), false)
$$;

-- True in a session that veska.habilita_role() enabled (and in the owner's). What every row
-- policy asks, once per statement and table (the policies call it in a scalar sub-select),
-- so it is kept cheap: PL/pgSQL keeps its plans for the session, and it has no SET clause
-- (that would save and restore settings on every call); instead every name in it is
-- qualified, so no search path reaches into it.
CREATE FUNCTION veska.sessao_habilitada() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
AS $$
DECLARE
    v_marca pg_catalog.text := pg_catalog.current_setting('veska.habilitacao', true);
    v_hash pg_catalog.text;
BEGIN
    IF v_marca IS NOT NULL AND v_marca OPERATOR(pg_catalog.<>) '' THEN
        SELECT s.hash INTO v_hash FROM veska.senha_role s WHERE s.role OPERATOR(pg_catalog.=) 'veska_user';
        IF v_hash IS NOT NULL
           AND v_marca OPERATOR(pg_catalog.=) pg_catalog.encode(
                   public.hmac(pg_catalog.concat(pg_catalog.pg_backend_pid(), ':',
                                                 pg_catalog.date_part('epoch', pg_catalog.pg_postmaster_start_time())),
                               v_hash, 'sha256'), 'hex') THEN
            RETURN true;
        END IF;
    END IF;
    RETURN veska.sessao_do_dono();
END
$$;

-- Checks the password and marks the session. Checks are serialised over the whole server,
-- and a failed one holds the others back for a second, so guessing runs at one try a
-- second at most, whatever the number of sessions.
CREATE FUNCTION veska.marca_sessao_com_senha(p_senha text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_hash text;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('veska.habilita_role'));
    SELECT s.hash INTO v_hash FROM veska.senha_role s WHERE s.role = 'veska_user';
    IF p_senha IS NULL OR v_hash IS NULL OR v_hash <> public.crypt(p_senha, v_hash) THEN
        PERFORM pg_sleep(1);
        RETURN false;
    END IF;
    PERFORM set_config('veska.habilitacao', veska.marca_sessao(v_hash), false);
    RETURN true;
END
$$;

-- Enables the application role for the rest of the session when the password is right
-- (the counterpart of SET ROLE ... IDENTIFIED BY): marks the session, then sets the role.
-- It must not be SECURITY DEFINER: the server refuses to change the role inside one. The
-- role is checked against the session's login user, so only members of veska_user get it.
CREATE FUNCTION veska.habilita_role(p_senha text) RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
    IF NOT veska.marca_sessao_com_senha(p_senha) THEN
        RAISE EXCEPTION 'Senha da role VESKA_USER inválida'
            USING ERRCODE = 'invalid_password';
    END IF;
    PERFORM pg_catalog.set_config('role', 'veska_user', false);
END
$$;

-- ---------------------------------------------------------------------------------------
-- Session settings: national-language parameters and the current company
-- ---------------------------------------------------------------------------------------

CREATE FUNCTION veska.set_nls_parameters() RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
    -- Dates as text read and write day first; numbers keep the server's lc_numeric.
    PERFORM pg_catalog.set_config('datestyle', 'ISO, DMY', false);
    PERFORM pg_catalog.set_config('intervalstyle', 'postgres', false);
    -- The server's zone, for veska.data_servidor(): the session's own may change later.
    PERFORM pg_catalog.set_config('veska.fuso_servidor',
                                  (SELECT s.reset_val FROM pg_catalog.pg_settings s WHERE s.name = 'TimeZone'),
                                  false);
END
$$;

-- Today's date on the database server: the date in the server's own time zone, not in the
-- session's (the module sets the session's zone to the workstation's). The zone is the one
-- the session started with, noted by veska.set_nls_parameters().
CREATE FUNCTION veska.data_servidor() RETURNS date
LANGUAGE sql STABLE PARALLEL SAFE
AS $$
    SELECT (pg_catalog.now() AT TIME ZONE
            coalesce(nullif(pg_catalog.current_setting('veska.fuso_servidor', true), ''),
                     (SELECT s.reset_val FROM pg_catalog.pg_settings s WHERE s.name = 'TimeZone')))::date
$$;

-- The current company lives in the session setting veska.empresa. A null code clears it.
CREATE FUNCTION pkg_veska.set_empresa(p_codigo_empresa numeric) RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM pg_catalog.set_config('veska.empresa',
                                  coalesce(pg_catalog.trim_scale(p_codigo_empresa)::text, ''),
                                  false);
END
$$;

-- Null when no company was set in this session (the setting is missing before the first
-- set and reads '' after a reset).
CREATE FUNCTION pkg_veska.get_empresa() RETURNS numeric
LANGUAGE sql STABLE PARALLEL SAFE
AS $$
    SELECT nullif(pg_catalog.current_setting('veska.empresa', true), '')::numeric
$$;

-- 1 when the connected login user may see the company, else 0. The login user is
-- session_user: current_user is veska_user once the role is enabled.
CREATE FUNCTION veska.permissao_empresa(codigo numeric) RETURNS numeric
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT CASE WHEN EXISTS (SELECT 1
                               FROM veska.usuario_empresa u
                              WHERE u.usuario = session_user
                                AND u.codigo_empresa = codigo)
                THEN 1 ELSE 0 END::numeric
$$;

-- The warehouses of the companies the connected login user may see: the boxes the stock
-- view shows. Read with the owner's rights inside the view.
CREATE VIEW veska.almoxarifado_permitido AS
SELECT a.codigo_almoxarifado
  FROM veska_mat.almoxarifado a
 WHERE EXISTS (SELECT 1
                 FROM veska.usuario_empresa u
                WHERE u.usuario = session_user
                  AND u.codigo_empresa = a.codigo_empresa)
    OR (SELECT veska.sessao_do_dono());

-- ---------------------------------------------------------------------------------------
-- Traceability code as a company prints it
-- ---------------------------------------------------------------------------------------

-- The code printed by a company's format (figura and digitos of veska_pcp.formato_rastreabilidade,
-- null when the company has none). A single expression without a sub-select, so the planner
-- inlines it into a statement that joins the format: no function call per box.
CREATE FUNCTION pkg_parametros.reformata_cod_rastreabilidade(codigo text, figura text, digitos integer)
RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE
AS $$
    SELECT CASE
             WHEN length(codigo) = digitos AND translate(codigo, '0123456789', '') = ''
             THEN to_char(codigo::numeric, figura)
             ELSE codigo
           END
$$;
-- Inlining needs the caller's right to execute it.
GRANT EXECUTE ON FUNCTION pkg_parametros.reformata_cod_rastreabilidade(text, text, integer) TO veska_user;

-- The same for a company by its code, the format looked up for each call.
CREATE FUNCTION pkg_parametros.reformata_cod_rastreabilidade(empresa numeric, codigo text)
RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE
AS $$
    SELECT coalesce((SELECT pkg_parametros.reformata_cod_rastreabilidade(codigo, f.figura, f.digitos)
                       FROM veska_pcp.formato_rastreabilidade f
                      WHERE f.codigo_empresa = empresa),
                    codigo)
$$;

-- ---------------------------------------------------------------------------------------
-- List table: value lists for sub-selects, private to each database session
-- ---------------------------------------------------------------------------------------

-- Sessions that have written to veska.clausula_in, so that rows left by ended sessions
-- can be removed.
CREATE UNLOGGED TABLE veska.clausula_in_sessao (
    sessao  text PRIMARY KEY,
    pid     integer NOT NULL
);

CREATE UNLOGGED TABLE veska.clausula_in (
    sessao    text NOT NULL,
    chave     integer NOT NULL,
    numero    numeric,
    data      timestamp(0),
    caracter  text
);
COMMENT ON TABLE veska.clausula_in IS
    'Value lists handed to SQL statements, grouped by chave. Each database session sees only its own rows.';
COMMENT ON COLUMN veska.clausula_in.sessao IS
    'Session that wrote the row: a random id drawn at the session''s first write, never reused, so a later backend with the same pid cannot see the rows';

-- The session's list id, drawn on first use. Runs with the owner's rights (the owner is not
-- subject to the table's row policy) so it can also remove the rows of ended sessions: those
-- whose backend is gone, and those of an earlier backend with this same pid.
CREATE FUNCTION veska.sessao_clausula_in() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_sessao text := nullif(current_setting('veska.sessao_clausula_in', true), '');
BEGIN
    IF v_sessao IS NULL THEN
        v_sessao := gen_random_uuid()::text;
        -- One session cleans up at a time; the others skip it rather than wait.
        IF pg_try_advisory_xact_lock(hashtext('veska.clausula_in')) THEN
            WITH encerradas AS (
                DELETE FROM veska.clausula_in_sessao s
                 WHERE s.pid = pg_backend_pid()
                    OR NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = s.pid)
                RETURNING s.sessao)
            DELETE FROM veska.clausula_in c USING encerradas e WHERE c.sessao = e.sessao;
        END IF;
        INSERT INTO veska.clausula_in_sessao (sessao, pid) VALUES (v_sessao, pg_backend_pid());
        PERFORM set_config('veska.sessao_clausula_in', v_sessao, false);
    END IF;
    RETURN v_sessao;
END
$$;

ALTER TABLE veska.clausula_in ALTER COLUMN sessao SET DEFAULT veska.sessao_clausula_in();
CREATE INDEX clausula_in_sessao_chave_ix ON veska.clausula_in (sessao, chave);

-- The policy compares with a stable expression, evaluated once per scan and usable as an
-- index key, so "SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 4" stays an index scan.
-- Before the session's first write the setting is missing and no row matches.
ALTER TABLE veska.clausula_in ENABLE ROW LEVEL SECURITY;
CREATE POLICY clausula_in_da_sessao ON veska.clausula_in
    USING (sessao = current_setting('veska.sessao_clausula_in', true))
    WITH CHECK (sessao = current_setting('veska.sessao_clausula_in', true));

-- ---------------------------------------------------------------------------------------
-- Stock positions of the labelled boxes
-- ---------------------------------------------------------------------------------------

CREATE VIEW veska.v_posicao_etiqueta_r200 AS
SELECT 'E'::varchar(1)              AS tipo,
       le.id_lote_entrada,
       le.numero_caixa,
       le.id_camara,
       p.sequencial_linha,
       le.sequencial_produto,
       p.codigo_produto,
       p.descricao                  AS descricao_produto,
       p.tipo_classificacao,
       p.id_tipo_conservacao,
       le.peso,
       le.quantidade,
       le.data_abate,
       le.data_producao,
       le.data_validade,
       le.data_movimento            AS data_etiqueta,
       le.data_movimento,
       le.data_movimentacao_saida,
       le.codigo_sif,
       le.sequencia_abate,
       le.id_ordem_venda,
       le.codigo_almoxarifado,
       le.id_item_tabela_pcp,
       i.id_tabela_pcp,
       le.id_pallet,
       le.cancelado,
       le.expedido,
       le.bloqueado
  FROM veska_pcp.lote_entrada le
  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto
  LEFT JOIN veska_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp
 WHERE (SELECT veska.sessao_habilitada())
   AND (le.codigo_almoxarifado IS NULL
        OR le.codigo_almoxarifado IN (SELECT ap.codigo_almoxarifado FROM veska.almoxarifado_permitido ap))
UNION ALL
SELECT 'S'::varchar(1),
       le.id_lote_entrada,
       le.numero_caixa,
       le.id_camara,
       p.sequencial_linha,
       le.sequencial_produto,
       p.codigo_produto,
       p.descricao,
       p.tipo_classificacao,
       p.id_tipo_conservacao,
       le.peso,
       le.quantidade,
       le.data_abate,
       le.data_producao,
       le.data_validade,
       le.data_movimento,
       le.data_movimentacao_saida,
       le.data_movimentacao_saida,
       le.codigo_sif,
       le.sequencia_abate,
       le.id_ordem_venda,
       le.codigo_almoxarifado,
       le.id_item_tabela_pcp,
       i.id_tabela_pcp,
       le.id_pallet,
       le.cancelado,
       le.expedido,
       le.bloqueado
  FROM veska_pcp.lote_entrada le
  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto
  LEFT JOIN veska_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp
 WHERE le.data_movimentacao_saida IS NOT NULL
   AND (SELECT veska.sessao_habilitada())
   AND (le.codigo_almoxarifado IS NULL
        OR le.codigo_almoxarifado IN (SELECT ap.codigo_almoxarifado FROM veska.almoxarifado_permitido ap));

COMMENT ON VIEW veska.v_posicao_etiqueta_r200 IS
    'Stock positions of the labelled boxes: one row per box with TIPO ''E'' (its entry into stock), and one more with TIPO ''S'' (its exit) for a box that has left stock. Boxes of products without a product row do not appear, nor boxes in a warehouse of a company the connected login user may not see (veska.usuario_empresa), nor any box before the session is enabled with the role password.';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.tipo IS '''E'' = the box''s entry position in stock; ''S'' = its exit from stock (only when DATA_MOVIMENTACAO_SAIDA is set)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_lote_entrada IS 'The box (veska_pcp.lote_entrada)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.numero_caixa IS 'Box/label number, text';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_camara IS 'Cold chamber the box is addressed to; null when not addressed';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.sequencial_linha IS 'Product line of the box''s product (veska_ven.linha)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.sequencial_produto IS 'Product (veska_ven.produto)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.codigo_produto IS 'Product code as users type it';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.descricao_produto IS 'Product description';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.tipo_classificacao IS 'Product class: CCO (Tendal), CSO (Desossa), MIU (Miúdos), SUB (Sub-Produto)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_tipo_conservacao IS 'Preservation type of the product';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.peso IS 'Net weight in kg; may be null';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.quantidade IS 'Pieces in the box';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.data_abate IS 'Slaughter date of the raw material; null when unknown';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.data_producao IS 'Production date (the day, without time)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.data_validade IS 'Validity (best before) date';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.data_etiqueta IS 'Date and time the label was issued, i.e. the box entered stock (same in both positions)';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.data_movimento IS 'Date and time of this position''s movement: the entry for TIPO ''E'', the exit for TIPO ''S''';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.data_movimentacao_saida IS 'Date and time the box left stock; null while in stock';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.codigo_sif IS 'SIF number of the packing establishment; may be null';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.sequencia_abate IS 'Slaughter sequence of the carcass the box comes from';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_ordem_venda IS 'Sales order (contract) the box is reserved for; null when none';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.codigo_almoxarifado IS 'Warehouse holding the box; its company is the box''s company';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_item_tabela_pcp IS 'Production order item the box was made under; null when none';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_tabela_pcp IS 'Production order of that item; null when none';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.id_pallet IS 'Pallet holding the box; null when none';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.cancelado IS '1 = label cancelled, else 0; never null';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.expedido IS '1 = box shipped, else 0; never null';
COMMENT ON COLUMN veska.v_posicao_etiqueta_r200.bloqueado IS '1 = box blocked (not to be sold), else 0; never null';

-- ---------------------------------------------------------------------------------------
-- Rights: everything is read through veska_user; a login user without it reads nothing.
-- ---------------------------------------------------------------------------------------

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA veska, pkg_veska, pkg_parametros FROM PUBLIC;

-- What a login user can do before the role is enabled: enable it with the password.
GRANT USAGE ON SCHEMA veska TO PUBLIC;
GRANT EXECUTE ON FUNCTION veska.habilita_role(text), veska.marca_sessao_com_senha(text) TO PUBLIC;

GRANT USAGE ON SCHEMA veska_fis, veska_mat, veska_ven, veska_pcp, veska_pec,
                      pkg_veska, pkg_parametros TO veska_user;
GRANT SELECT ON ALL TABLES IN SCHEMA veska_fis, veska_mat, veska_ven, veska_pcp, veska_pec TO veska_user;
GRANT SELECT ON veska.v_posicao_etiqueta_r200 TO veska_user;
GRANT SELECT, INSERT, UPDATE, DELETE ON veska.clausula_in TO veska_user;
GRANT EXECUTE ON FUNCTION veska.set_nls_parameters(),
                          veska.data_servidor(),
                          veska.sessao_habilitada(),
                          veska.sessao_do_dono(),
                          veska.permissao_empresa(numeric),
                          veska.sessao_clausula_in(),
                          pkg_veska.set_empresa(numeric),
                          pkg_veska.get_empresa(),
                          pkg_parametros.reformata_cod_rastreabilidade(numeric, text)
      TO veska_user;

-- The gate on every table of the suite's data: rows only in an enabled session. The owner
-- (and so the view, which reads as its owner) is not subject to these policies.
DO $$
DECLARE
    t record;
BEGIN
    FOR t IN SELECT c.oid::regclass AS name
               FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
              WHERE c.relkind = 'r'
                AND n.nspname IN ('veska_fis', 'veska_mat', 'veska_ven', 'veska_pcp', 'veska_pec')
    LOOP
        EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', t.name);
        EXECUTE format('CREATE POLICY sessao_habilitada ON %s FOR SELECT USING ((SELECT veska.sessao_habilitada()))', t.name);
    END LOOP;
END
$$;
