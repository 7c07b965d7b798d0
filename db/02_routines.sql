-- Session routines, the list relation, the stock-position view and the rights of the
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
-- marked, and only a row of one of the login user's companies (veska.usuario_empresa); the
-- row policies below ask the two functions that follow, and a statement of a session that
-- is not marked fails with insufficient_privilege instead of reading nothing.
--
-- The mark is the server parameter backtrace_functions set to 'veska_sessao_habilitada' in
-- the session. That parameter is a superuser's: a login user can read it but can set it
-- neither in its session, nor at connect time, nor for its role, nor through a function's
-- SET clause; the schema owner may set it because a superuser granted it SET ON PARAMETER
-- (docs/install.md), and only the password check below sets it, as the owner. It lists C
-- functions whose errors log a backtrace, and no C function has that name, so it changes
-- nothing else. A parameter lives in its backend alone: no other session can take the mark,
-- nothing is written to mark a session (so a read-only standby enables sessions too), and
-- reading it is far cheaper than any check that needs a secret.

-- The companies the session may read: those of its login user (session_user; current_user
-- is veska_user once the role is enabled), every company in the owner's session, and an
-- error in a session that is not enabled. The row policies call it in a scalar sub-select,
-- so once per statement and table, never per row. Parallel safe: a statement that names a
-- parallel-unsafe function gets no parallel workers at all, which doubled the time of the
-- report's summary over a big plant.
CREATE FUNCTION veska.empresas_da_sessao() RETURNS integer[]
LANGUAGE plpgsql STABLE PARALLEL SAFE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF current_setting('backtrace_functions') IS DISTINCT FROM 'veska_sessao_habilitada' THEN
        -- The owner's session, which the stock view serves too: every company.
        IF session_user = (SELECT pg_get_userbyid(n.nspowner) FROM pg_namespace n WHERE n.nspname = 'veska') THEN
            RETURN ARRAY(SELECT e.codigo_empresa FROM veska_fis.empresa e ORDER BY e.codigo_empresa);
        END IF;
        RAISE EXCEPTION 'Sessão não habilitada: a role VESKA_USER não foi habilitada com a sua senha nesta sessão'
            USING ERRCODE = 'insufficient_privilege',
                  HINT = 'A sessão habilita a role com SELECT veska.habilita_role(senha) antes de ler os dados.';
    END IF;
    RETURN ARRAY(SELECT u.codigo_empresa FROM veska.usuario_empresa u
                  WHERE u.usuario = session_user ORDER BY u.codigo_empresa);
END
$$;

-- The warehouses of those companies: a box belongs to the company of its warehouse, and a
-- box in no warehouse to no company (see the next function).
CREATE FUNCTION veska.almoxarifados_da_sessao() RETURNS integer[]
LANGUAGE sql STABLE PARALLEL SAFE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT ARRAY(SELECT a.codigo_almoxarifado FROM veska_mat.almoxarifado a
                  WHERE a.codigo_empresa = ANY (veska.empresas_da_sessao())
                  ORDER BY a.codigo_almoxarifado)
$$;

-- Whether the session holds every company: the owner's, or a login given them all. Such a
-- session also sees the boxes in no warehouse (labelled, never put away), as it would have
-- seen them asking for all companies; a login restricted to some companies does not, since
-- such a box is of none of them.
CREATE FUNCTION veska.sessao_com_todas_empresas() RETURNS boolean
LANGUAGE sql STABLE PARALLEL SAFE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT pg_catalog.cardinality(s.empresas) > 0
           AND NOT EXISTS (SELECT 1 FROM veska_fis.empresa e WHERE e.codigo_empresa <> ALL (s.empresas))
      FROM (SELECT veska.empresas_da_sessao() AS empresas) s
$$;

-- Waits the given seconds whatever asks it to stop early: neither the session's
-- statement_timeout nor a cancel request shortens the wait (both are taken and the wait goes
-- on), so only the session's own end does. The SET clause alone would not do: the server arms
-- a statement's timeout when the statement starts, and a later setting does not disarm it.
CREATE FUNCTION veska.espera_inteira(p_segundos double precision) RETURNS void
LANGUAGE plpgsql VOLATILE
SET search_path = pg_catalog, pg_temp
SET statement_timeout = 0
AS $$
DECLARE
    v_fim timestamptz := clock_timestamp() + p_segundos * interval '1 second';
BEGIN
    WHILE clock_timestamp() < v_fim LOOP
        BEGIN
            PERFORM pg_sleep(extract(epoch FROM v_fim - clock_timestamp()));
        EXCEPTION WHEN query_canceled THEN
            NULL;
        END;
    END LOOP;
END
$$;

-- Checks the password and marks the session. No lock: a check never waits for another
-- session. A wrong password holds its own session for a second before the answer, a second
-- that statement_timeout and a cancel cannot cut short, so each session of a login makes one
-- guess a second at most, and a login as many as it has sessions (its CONNECTION LIMIT).
CREATE FUNCTION veska.marca_sessao_com_senha(p_senha text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
SET statement_timeout = 0
AS $$
DECLARE
    v_hash text;
    v_certa boolean;
BEGIN
    SELECT s.hash INTO v_hash FROM veska.senha_role s WHERE s.role = 'veska_user';
    -- A timeout or a cancel that lands in the comparison does not end the guess early either:
    -- the comparison starts again, and a wrong guess still waits its second.
    LOOP
        BEGIN
            v_certa := p_senha IS NOT NULL AND v_hash IS NOT NULL AND v_hash = public.crypt(p_senha, v_hash);
            EXIT;
        EXCEPTION WHEN query_canceled THEN
            NULL;
        END;
    END LOOP;
    IF v_certa IS NOT TRUE THEN
        PERFORM veska.espera_inteira(1);
        RETURN false;
    END IF;
    BEGIN
        PERFORM set_config('backtrace_functions', 'veska_sessao_habilitada', false);
    EXCEPTION WHEN insufficient_privilege THEN
        RAISE EXCEPTION 'O dono do esquema veska não pode marcar a sessão (backtrace_functions)'
            USING ERRCODE = 'insufficient_privilege',
                  HINT = 'Um superusuário concede: GRANT SET ON PARAMETER backtrace_functions TO '
                         || quote_ident(current_user) || ';';
    END;
    RETURN true;
END
$$;

-- Enables the application role for the rest of the session when the password is right
-- (the counterpart of SET ROLE ... IDENTIFIED BY): marks the session, then sets the role.
-- It must not be SECURITY DEFINER: the server refuses to change the role inside one. Only
-- the role may execute it, so a session first takes the role (SET ROLE veska_user, open to
-- the role's members alone) and then calls it.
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
-- List relation: value lists for sub-selects, private to each database session
-- ---------------------------------------------------------------------------------------

-- The lists live in the session's own settings, and the relation veska.clausula_in reads them
-- back. Nothing is written to a table, so a read-only standby takes them; and a setting
-- belongs to its backend alone, so no other session can see a list, and a list ends with its
-- session (or with its transaction, when that rolls back).
--
-- One key's items of one column ('n' numero, 'd' data, 'c' caracter) are the inside of an
-- array literal ("12,7.5", "\"a,b\",c"), cut into chunks of about 8 kB:
-- veska.clausula_in_<key>_<column> holds the number of chunks, and
-- veska.clausula_in_<key>_<column>_<n> the items of chunk n. An item is appended to the last
-- chunk alone, so a long list is filled in linear time (a setting is copied whole when set).
-- veska.clausula_in_chaves lists the keys in use.

-- The setting that counts one key's chunks of one column.
CREATE FUNCTION veska.clausula_in_setting(p_chave integer, p_coluna text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT 'veska.clausula_in_'
           || CASE WHEN p_chave < 0 THEN 'm' || (-p_chave::bigint)::text ELSE p_chave::text END
           || '_' || p_coluna
$$;

-- One key's items of one column as an array literal; '{}' when the list is empty.
CREATE FUNCTION veska.clausula_in_itens(p_chave integer, p_coluna text) RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE
AS $$
    SELECT '{' || coalesce((SELECT pg_catalog.string_agg(nullif(pg_catalog.current_setting(s.nome || '_' || n, true), ''),
                                                         ',' ORDER BY n)
                              FROM (SELECT veska.clausula_in_setting(p_chave, p_coluna) AS nome) s,
                                   pg_catalog.generate_series(1, coalesce(nullif(pg_catalog.current_setting(s.nome, true), ''),
                                                                          '0')::integer) AS n),
                           '') || '}'
$$;

-- Appends one item (already in array-literal form) to a key's list, and notes the key.
CREATE FUNCTION veska.clausula_in_acrescenta(p_chave integer, p_coluna text, p_item text) RETURNS void
LANGUAGE plpgsql
AS $$
DECLARE
    v_nome text := veska.clausula_in_setting(p_chave, p_coluna);
    v_partes integer := coalesce(nullif(pg_catalog.current_setting(v_nome, true), ''), '0')::integer;
    v_itens text := '';
    v_chaves text := coalesce(pg_catalog.current_setting('veska.clausula_in_chaves', true), '');
BEGIN
    IF p_chave IS NULL THEN
        RAISE EXCEPTION 'A chave da lista não pode ser nula' USING ERRCODE = 'null_value_not_allowed';
    END IF;
    IF v_partes > 0 THEN
        v_itens := coalesce(pg_catalog.current_setting(v_nome || '_' || v_partes, true), '');
    END IF;
    IF v_partes = 0 OR pg_catalog.octet_length(v_itens) >= 8000 THEN
        v_partes := v_partes + 1;
        v_itens := '';
        PERFORM pg_catalog.set_config(v_nome, v_partes::text, false);
    END IF;
    PERFORM pg_catalog.set_config(v_nome || '_' || v_partes,
                                  CASE WHEN v_itens = '' THEN p_item ELSE v_itens || ',' || p_item END,
                                  false);
    IF NOT p_chave = ANY (('{' || v_chaves || '}')::integer[]) THEN
        PERFORM pg_catalog.set_config('veska.clausula_in_chaves',
                                      CASE WHEN v_chaves = '' THEN p_chave::text ELSE v_chaves || ',' || p_chave END,
                                      false);
    END IF;
END
$$;

CREATE FUNCTION veska.insere_clausula_in(p_chave integer, p_numero numeric) RETURNS void
LANGUAGE sql
AS $$
    SELECT veska.clausula_in_acrescenta(p_chave, 'n', coalesce(p_numero::text, 'NULL'))
$$;

-- Dates as ISO text, which reads back the same whatever the session's DateStyle.
CREATE FUNCTION veska.insere_clausula_in(p_chave integer, p_data timestamp(0)) RETURNS void
LANGUAGE sql
AS $$
    SELECT veska.clausula_in_acrescenta(p_chave, 'd',
                                        coalesce(pg_catalog.to_char(p_data, 'YYYY-MM-DD"T"HH24:MI:SS'), 'NULL'))
$$;

-- A text item quoted by the server's own array output, braces taken off.
CREATE FUNCTION veska.insere_clausula_in(p_chave integer, p_caracter text) RETURNS void
LANGUAGE sql
AS $$
    SELECT veska.clausula_in_acrescenta(p_chave, 'c',
                                        pg_catalog.btrim(ARRAY[p_caracter]::text, '{}'))
$$;

-- Empties one key's list, in every column.
CREATE FUNCTION veska.limpa_clausula_in(p_chave integer) RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
    -- No chunk counted is an empty list; the old chunks are overwritten as it fills again.
    PERFORM pg_catalog.set_config(veska.clausula_in_setting(p_chave, 'n'), '', false);
    PERFORM pg_catalog.set_config(veska.clausula_in_setting(p_chave, 'd'), '', false);
    PERFORM pg_catalog.set_config(veska.clausula_in_setting(p_chave, 'c'), '', false);
END
$$;

-- The statements read a list as ever: SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 4.
-- The key's condition is met on the list of keys, so only that key's items are parsed.
CREATE VIEW veska.clausula_in AS
SELECT k.chave, i.numero, i.data, i.caracter
  FROM unnest(('{' || coalesce(pg_catalog.current_setting('veska.clausula_in_chaves', true), '') || '}')::integer[])
       AS k(chave)
 CROSS JOIN LATERAL (
       SELECT n.numero, NULL::timestamp(0) AS data, NULL::text AS caracter
         FROM unnest(veska.clausula_in_itens(k.chave, 'n')::numeric[]) AS n(numero)
       UNION ALL
       SELECT NULL::numeric, d.data, NULL::text
         FROM unnest(veska.clausula_in_itens(k.chave, 'd')::timestamp(0)[]) AS d(data)
       UNION ALL
       SELECT NULL::numeric, NULL::timestamp(0), c.caracter
         FROM unnest(veska.clausula_in_itens(k.chave, 'c')::text[]) AS c(caracter)) AS i;
COMMENT ON VIEW veska.clausula_in IS
    'Value lists handed to SQL statements, grouped by chave; filled by veska.insere_clausula_in and emptied by veska.limpa_clausula_in. Held in the session''s settings: each session sees only its own lists, and nothing is written.';

-- ---------------------------------------------------------------------------------------
-- Stock positions of the labelled boxes
-- ---------------------------------------------------------------------------------------

-- The stock view reads its tables as their owner, so their row policies do not apply inside
-- it, and each of its two halves checks the session itself: a box shows when its warehouse
-- is one of the session's (veska.almoxarifados_da_sessao, which fails in a session that is
-- not enabled), and a box in no warehouse when the session holds every company. The two
-- kinds of box are read apart, so that the warehouse list stays a condition that the
-- stock-by-product index can take (an OR with the boxes in no warehouse would not be).
-- Each half is a security barrier: a condition of the reader's that could leak
-- what it sees (a function of its own, say) runs only on rows that passed the check, while
-- conditions that cannot leak (integer comparisons, as the report's product and warehouse
-- lists) still reach the stock-by-product index. The barriers stand on the halves and not on
-- the union: a barrier view that is a UNION ALL is taken apart into its halves and loses its
-- barrier, and a barrier over a union hides the columns' statistics from the planner. Read
-- through the tables' policies instead (security_invoker), the report's statements lost
-- their row estimates (the planner uses no statistics of a table under row security for an
-- operator that could leak) and took two to three times as long.
CREATE VIEW veska.v_posicao_etiqueta_entrada WITH (security_barrier = true) AS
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
  FROM (SELECT * FROM veska_pcp.lote_entrada
         WHERE codigo_almoxarifado = ANY ((SELECT veska.almoxarifados_da_sessao())::integer[])
        UNION ALL
        SELECT * FROM veska_pcp.lote_entrada
         WHERE codigo_almoxarifado IS NULL AND (SELECT veska.sessao_com_todas_empresas())) le
  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto
  LEFT JOIN veska_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp;

CREATE VIEW veska.v_posicao_etiqueta_saida
    (tipo, id_lote_entrada, numero_caixa, id_camara, sequencial_linha, sequencial_produto, codigo_produto,
     descricao_produto, tipo_classificacao, id_tipo_conservacao, peso, quantidade, data_abate, data_producao,
     data_validade, data_etiqueta, data_movimento, data_movimentacao_saida, codigo_sif, sequencia_abate,
     id_ordem_venda, codigo_almoxarifado, id_item_tabela_pcp, id_tabela_pcp, id_pallet, cancelado, expedido,
     bloqueado)
WITH (security_barrier = true) AS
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
  FROM (SELECT * FROM veska_pcp.lote_entrada
         WHERE codigo_almoxarifado = ANY ((SELECT veska.almoxarifados_da_sessao())::integer[])
        UNION ALL
        SELECT * FROM veska_pcp.lote_entrada
         WHERE codigo_almoxarifado IS NULL AND (SELECT veska.sessao_com_todas_empresas())) le
  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto
  LEFT JOIN veska_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp
 WHERE le.data_movimentacao_saida IS NOT NULL;

CREATE VIEW veska.v_posicao_etiqueta_r200 AS
SELECT * FROM veska.v_posicao_etiqueta_entrada
UNION ALL
SELECT * FROM veska.v_posicao_etiqueta_saida;

COMMENT ON VIEW veska.v_posicao_etiqueta_r200 IS
    'Stock positions of the labelled boxes: one row per box with TIPO ''E'' (its entry into stock), and one more with TIPO ''S'' (its exit) for a box that has left stock. Boxes of products without a product row do not appear, nor boxes outside the warehouses of the login user''s companies (veska.usuario_empresa); boxes in no warehouse show only to a login that holds every company; before the session is enabled with the role password, reading it fails.';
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

-- A login user reaches nothing before it takes the role: only the role may enable itself,
-- and only its members may take it, so a login of another application can neither guess
-- the password nor hold anyone's enabling up.
GRANT USAGE ON SCHEMA veska TO veska_user;
GRANT EXECUTE ON FUNCTION veska.habilita_role(text), veska.marca_sessao_com_senha(text) TO veska_user;

GRANT USAGE ON SCHEMA veska_fis, veska_mat, veska_ven, veska_pcp, veska_pec,
                      pkg_veska, pkg_parametros TO veska_user;
GRANT SELECT ON ALL TABLES IN SCHEMA veska_fis, veska_mat, veska_ven, veska_pcp, veska_pec TO veska_user;
GRANT SELECT ON veska.v_posicao_etiqueta_r200 TO veska_user;
GRANT SELECT ON veska.clausula_in TO veska_user;
GRANT EXECUTE ON FUNCTION veska.set_nls_parameters(),
                          veska.data_servidor(),
                          veska.empresas_da_sessao(),
                          veska.almoxarifados_da_sessao(),
                          veska.sessao_com_todas_empresas(),
                          veska.permissao_empresa(numeric),
                          veska.insere_clausula_in(integer, numeric),
                          veska.insere_clausula_in(integer, timestamp),
                          veska.insere_clausula_in(integer, text),
                          veska.limpa_clausula_in(integer),
                          veska.clausula_in_acrescenta(integer, text, text),
                          veska.clausula_in_itens(integer, text),
                          veska.clausula_in_setting(integer, text),
                          pkg_veska.set_empresa(numeric),
                          pkg_veska.get_empresa(),
                          pkg_parametros.reformata_cod_rastreabilidade(numeric, text)
      TO veska_user;

-- The gate on every table of the suite's data: rows only in an enabled session, and only
-- rows of the login user's companies. A table with a company column compares it with the
-- user's companies; the boxes compare their warehouse with those companies' warehouses (a
-- box in no warehouse shows to a user of every company), and a carcass quarter goes with its
-- box. The tables every company shares (countries, products, chambers, slaughter) open to a
-- user of at least one company. The owner of the tables is
-- not subject to the policies. The shared tables' check is compared as a number because the
-- planner takes a bare boolean value to pass half the rows, which would halve the row
-- estimates of every such table; "<> 0" it takes to pass nearly all.
DO $$
DECLARE
    t record;
    v_regra text;
BEGIN
    FOR t IN SELECT c.oid::regclass AS name,
                    EXISTS (SELECT 1 FROM pg_attribute a
                             WHERE a.attrelid = c.oid AND a.attname = 'codigo_empresa' AND NOT a.attisdropped) AS por_empresa
               FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
              WHERE c.relkind = 'r'
                AND n.nspname IN ('veska_fis', 'veska_mat', 'veska_ven', 'veska_pcp', 'veska_pec')
    LOOP
        v_regra := CASE
            WHEN t.name = 'veska_pcp.lote_entrada'::regclass THEN
                'codigo_almoxarifado = ANY ((SELECT veska.almoxarifados_da_sessao())::integer[])'
                ' OR (codigo_almoxarifado IS NULL AND (SELECT veska.sessao_com_todas_empresas()))'
            WHEN t.name = 'veska_pcp.quarteio'::regclass THEN
                'EXISTS (SELECT 1 FROM veska_pcp.lote_entrada le WHERE le.id_lote_entrada = quarteio.id_lote_entrada)'
            WHEN t.por_empresa THEN
                'codigo_empresa = ANY ((SELECT veska.empresas_da_sessao())::integer[])'
            ELSE
                '(SELECT pg_catalog.cardinality(veska.empresas_da_sessao())) <> 0'
        END;
        EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', t.name);
        EXECUTE format('CREATE POLICY empresas_da_sessao ON %s FOR SELECT USING (%s)', t.name, v_regra);
    END LOOP;
END
$$;
