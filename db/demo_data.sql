-- Deterministic demo data for the suite's database, loaded between 02_routines.sql and
-- 03_keys.sql inside the loader's transaction (scripts/pg.sh, r200-db-setup --demo). Every
-- "random" value is a hash of the row number and a salt, so two loads of the same size hold
-- the same rows; dates are relative to the day of the load, so stock ages look the same
-- whenever it runs.
--
-- psql variables:
--   size       small (a few hundred boxes, for tests) | demo (~50,000) | bench (1,000,000)
--   app_user   login user that may see every company
--   app2_user  login user restricted to company 1 (may be app_user: it then sees them all)
--
-- What tests can rely on:
--   companies 1 (with logo), 2 (no logo), 3 (logo, no default warehouse);
--   warehouses 101-103 (company 1), 201-202 (company 2), 301 (company 3);
--   only warehouse 102 holds boxes marked shipped without an exit date (the base-date
--   consistency check fires for 102 and for all warehouses, never for the others);
--   product lines 1-6 with codes '10'..'60'; product 31 has no line;
--   traceability codes print as ####.##.##-### for company 1, ########/### for company 3,
--   as stored for company 2.

\set ON_ERROR_STOP on

SELECT :'size' IN ('small', 'demo', 'bench') AS tamanho_valido \gset
\if :tamanho_valido
\else
    DO $$ BEGIN RAISE EXCEPTION 'demo_data.sql: size must be small, demo or bench'; END $$;
\endif

SELECT CASE :'size' WHEN 'small' THEN 400   WHEN 'demo' THEN 50000 WHEN 'bench' THEN 1000000 END AS n_caixas,
       CASE :'size' WHEN 'small' THEN 4     WHEN 'demo' THEN 30    WHEN 'bench' THEN 200     END AS n_ordens,
       CASE :'size' WHEN 'small' THEN 20    WHEN 'demo' THEN 1500  WHEN 'bench' THEN 25000   END AS n_pallets,
       CASE :'size' WHEN 'small' THEN 2     WHEN 'demo' THEN 20    WHEN 'bench' THEN 100     END AS abates_dia
\gset

-- Pseudo-random non-negative integer from a row number and a salt.
CREATE FUNCTION pg_temp.h(i bigint, salt integer) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT hashint8(i * 1000003 + salt) & 2147483647 $$;

CREATE FUNCTION pg_temp.le(v bigint, nbytes integer) RETURNS bytea
LANGUAGE sql IMMUTABLE
AS $$
    SELECT decode(string_agg(substr(lpad(to_hex(v), 8, '0'), 7 - 2 * k, 2), '' ORDER BY k), 'hex')
      FROM generate_series(0, nbytes - 1) k
$$;

-- A 24-bit Windows bitmap: a black frame around a horizontal colour ramp with a white band.
CREATE FUNCTION pg_temp.bmp(w integer, ht integer, r integer, g integer, b integer) RETURNS bytea
LANGUAGE sql IMMUTABLE
AS $$
    WITH tam AS (SELECT ((w * 3 + 3) / 4) * 4 AS linha_bytes),
    linhas AS (
        SELECT y, string_agg(
                   CASE WHEN x < 2 OR x >= w - 2 OR y < 2 OR y >= ht - 2 THEN '000000'
                        WHEN y BETWEEN ht / 2 - 2 AND ht / 2 + 2 THEN 'ffffff'
                        ELSE lpad(to_hex(b * x / w), 2, '0') || lpad(to_hex(g * x / w), 2, '0')
                             || lpad(to_hex(r * x / w), 2, '0')
                   END, '' ORDER BY x) || repeat('00', linha_bytes - w * 3) AS pixels
          FROM generate_series(0, ht - 1) y, generate_series(0, w - 1) x, tam
         GROUP BY y, linha_bytes)
    SELECT 'BM'::bytea || pg_temp.le(54 + linha_bytes * ht, 4) || pg_temp.le(0, 4)
           || pg_temp.le(54, 4) || pg_temp.le(40, 4) || pg_temp.le(w, 4) || pg_temp.le(ht, 4)
           || pg_temp.le(1, 2) || pg_temp.le(24, 2) || pg_temp.le(0, 4)
           || pg_temp.le(linha_bytes * ht, 4) || pg_temp.le(2835, 4) || pg_temp.le(2835, 4)
           || pg_temp.le(0, 4) || pg_temp.le(0, 4)
           || decode((SELECT string_agg(pixels, '' ORDER BY y) FROM linhas), 'hex')
      FROM tam
$$;

INSERT INTO veska_fis.empresa (codigo_empresa, razao_social, logotipo) VALUES
    (1, 'Frigorífico Vale Verde Ltda', pg_temp.bmp(176, 55, 200, 40, 40)),
    (2, 'Frigorífico Serra Alta S.A.', NULL),
    (3, 'Carnes Campo Bom Ltda', pg_temp.bmp(120, 40, 30, 90, 200));

INSERT INTO veska.usuario_empresa (usuario, codigo_empresa)
SELECT :'app_user', codigo_empresa FROM veska_fis.empresa
UNION ALL
SELECT :'app2_user', 1
ON CONFLICT DO NOTHING;

INSERT INTO veska_fis.pais (id_pais, codigo_pais, descricao) VALUES
    (1, 1058, 'Brasil'), (2, 1600, 'China'), (3, 2496, 'Estados Unidos'),
    (4, 3514, 'Hong Kong'), (5, 6769, 'Rússia'), (6, 2402, 'Egito'),
    (7, 2445, 'Emirados Árabes Unidos'), (8, 3867, 'Itália'), (9, 1589, 'Chile');

INSERT INTO veska_mat.almoxarifado (codigo_almoxarifado, nome, codigo_empresa) VALUES
    (101, 'Estoque Central', 1), (102, 'Estoque Expedição', 1), (103, 'Estoque Congelados', 1),
    (201, 'Estoque Central Serra Alta', 2), (202, 'Estoque Terceiros', 2),
    (301, 'Estoque Campo Bom', 3);

INSERT INTO veska_ven.parametros (codigo_empresa, almoxarifado_padrao) VALUES (1, 101), (2, 201);

INSERT INTO veska_mat.camara (id_camara, codigo_camara, numero_camara, descricao, ativo, nao_disponivel_venda) VALUES
    (1, 11, 1, 'Câmara de Resfriamento 1', 1, 0),
    (2, 12, 2, 'Câmara de Resfriamento 2', 1, 0),
    (3, 21, 3, 'Túnel de Congelamento', 1, 0),
    (4, 22, 4, 'Câmara de Estocagem de Congelados', 1, 0),
    (5, 31, 5, 'Câmara de Sequestro', 1, 1),
    (6, 32, 6, 'Câmara de Miúdos', 1, 0),
    (7, 41, 7, 'Câmara Antiga', 0, 0),
    (8, 42, 8, 'Câmara de Reinspeção', 0, 1);

INSERT INTO veska_ven.linha (sequencial_linha, codigo_linha, descricao) VALUES
    (1, '10', 'Bovinos - Tendal'), (2, '20', 'Bovinos - Desossa Resfriados'),
    (3, '30', 'Bovinos - Desossa Congelados'), (4, '40', 'Miúdos'),
    (5, '50', 'Sub-Produtos'), (6, '60', 'Exportação Especial');

INSERT INTO veska_ven.tipo_conservacao (id_tipo_conservacao, descricao) VALUES
    (1, 'Resfriado'), (2, 'Congelado'), (3, 'Salgado'), (4, 'Temperatura Ambiente');

INSERT INTO veska_ven.produto (sequencial_produto, codigo_produto, descricao, sequencial_linha, id_tipo_conservacao, tipo_classificacao) VALUES
    (1, 1001, 'Quarto Traseiro Bovino', 1, 1, 'CCO'),
    (2, 1002, 'Quarto Dianteiro Bovino', 1, 1, 'CCO'),
    (3, 1003, 'Ponta de Agulha Bovina', 1, 1, 'CCO'),
    (4, 1004, 'Meia Carcaça Bovina', 1, 1, 'CCO'),
    (5, 2001, 'Picanha Resfriada', 2, 1, 'CSO'),
    (6, 2002, 'Alcatra Resfriada', 2, 1, 'CSO'),
    (7, 2003, 'Contra-Filé Resfriado', 2, 1, 'CSO'),
    (8, 2004, 'Filé Mignon Resfriado', 2, 1, 'CSO'),
    (9, 2005, 'Maminha Resfriada', 2, 1, 'CSO'),
    (10, 2006, 'Fraldinha Resfriada', 2, 1, 'CSO'),
    (11, 2007, 'Cupim Resfriado', 2, 1, 'CSO'),
    (12, 3001, 'Picanha Congelada', 3, 2, 'CSO'),
    (13, 3002, 'Acém Congelado', 3, 2, 'CSO'),
    (14, 3003, 'Patinho Congelado', 3, 2, 'CSO'),
    (15, 3004, 'Coxão Mole Congelado', 3, 2, 'CSO'),
    (16, 3005, 'Coxão Duro Congelado', 3, 2, 'CSO'),
    (17, 3006, 'Músculo Congelado', 3, 2, 'CSO'),
    (18, 3007, 'Costela Congelada', 3, 2, 'CSO'),
    (19, 4001, 'Fígado Bovino Congelado', 4, 2, 'MIU'),
    (20, 4002, 'Coração Bovino Congelado', 4, 2, 'MIU'),
    (21, 4003, 'Língua Bovina Congelada', 4, 2, 'MIU'),
    (22, 4004, 'Rabo Bovino Congelado', 4, 2, 'MIU'),
    (23, 4005, 'Rim Bovino Resfriado', 4, 1, 'MIU'),
    (24, 4006, 'Bucho Bovino Salgado', 4, 3, 'MIU'),
    (25, 5001, 'Sebo Industrial', 5, 4, 'SUB'),
    (26, 5002, 'Farinha de Carne e Ossos', 5, 4, 'SUB'),
    (27, 5003, 'Couro Bovino Salgado', 5, 3, 'SUB'),
    (28, 5004, 'Osso Bovino', 5, 4, 'SUB'),
    (29, 6001, 'Picanha Exportação Congelada', 6, 2, 'CSO'),
    (30, 6002, 'Alcatra Exportação Congelada', 6, 2, 'CSO'),
    (31, 7001, 'Amostra para Laboratório', NULL, 4, 'SUB');

INSERT INTO veska_ven.produto_mix (id_produto_mix, descricao) VALUES
    (1, 'Mix Churrasco'), (2, 'Mix Miúdos'), (3, 'Mix Exportação'), (4, 'Mix Sazonal (sem itens)');
INSERT INTO veska_ven.produto_mix_item (id_produto_mix, sequencial_produto) VALUES
    (1, 5), (1, 9), (1, 10), (1, 11), (1, 12),
    (2, 19), (2, 20), (2, 21), (2, 22), (2, 23), (2, 24),
    (3, 29), (3, 30), (3, 13), (3, 14);

INSERT INTO veska_pec.destino_abate (id_destino_abate, sigla, descricao) VALUES
    (1, 'CHN', 'China'), (2, 'UE', 'União Europeia'), (3, 'EUA', 'Estados Unidos'),
    (4, 'HAL', 'Halal'), (5, 'LG', 'Lista Geral');

INSERT INTO veska_pcp.linha_producao (id_linha_producao, descricao) VALUES
    (1, 'Desossa 1'), (2, 'Desossa 2'), (3, 'Miúdos'), (4, 'Graxaria');

INSERT INTO veska_pcp.formato_rastreabilidade (codigo_empresa, mascara) VALUES
    (1, '####.##.##-###'),
    (3, '########/###');

-- Sales orders: per company, about a third for the home market (no destination country).
INSERT INTO veska_ven.ordem_venda (id_ordem_venda, descricao, numero_referencia_cliente, codigo_empresa,
                                   pais_destino, id_destino_abate, data_criacao)
SELECT id,
       CASE WHEN pais IS NULL THEN 'Pedido Mercado Interno ' || id
            WHEN pg_temp.h(id, 11) % 4 = 0
            THEN 'Contrato de exportação nº ' || id || ' - ' || p.descricao
                 || ' - embarque marítimo via porto de Santos/SP, container refrigerado'
            ELSE 'Contrato ' || id || ' - ' || p.descricao END,
       CASE WHEN pg_temp.h(id, 12) % 5 = 0 THEN NULL ELSE 'PO-' || lpad((pg_temp.h(id, 13) % 100000)::text, 5, '0') END,
       empresa, pais,
       CASE WHEN pais IS NULL THEN CASE WHEN pg_temp.h(id, 14) % 3 = 0 THEN 5 END
            ELSE CASE pais WHEN 2 THEN 1 WHEN 4 THEN 1 WHEN 3 THEN 3 WHEN 8 THEN 2
                           WHEN 6 THEN 4 WHEN 7 THEN 4 ELSE 5 END END,
       date_trunc('day', localtimestamp(0)) - (pg_temp.h(id, 15) % 400) * interval '1 day'
  FROM (SELECT (e - 1) * :n_ordens + k AS id, e AS empresa,
               CASE WHEN pg_temp.h((e - 1) * :n_ordens + k, 10) % 3 = 0 THEN NULL
                    ELSE 2 + pg_temp.h((e - 1) * :n_ordens + k, 16) % 8 END AS pais
          FROM generate_series(1, 3) e, generate_series(1, :n_ordens) k) o
  LEFT JOIN veska_fis.pais p ON p.id_pais = o.pais;

-- Production orders: one per company and day over the last year, id = day * 3 + company.
INSERT INTO veska_pcp.tabela_pcp (id_tabela_pcp, descricao, data_programacao, id_linha_producao, codigo_empresa)
SELECT d * 3 + e, 'Programação ' || to_char(dia, 'DD/MM/YYYY') || ' - Empresa ' || e, dia, 1 + (d + e) % 4, e
  FROM generate_series(0, 364) d, generate_series(1, 3) e,
       LATERAL (SELECT date_trunc('day', localtimestamp(0)) - d * interval '1 day' AS dia) x;

-- One item per production order and product; a quarter without traceability code, most
-- without an origin SIF.
INSERT INTO veska_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto,
                                       rastreabilidade, codigo_empresa, sif)
SELECT (tp.id_tabela_pcp - 1) * 31 + p.sequencial_produto, tp.id_tabela_pcp, p.sequencial_produto,
       CASE WHEN pg_temp.h((tp.id_tabela_pcp - 1) * 31 + p.sequencial_produto, 30) % 4 = 0 THEN NULL
            ELSE to_char(tp.data_programacao, 'YYYYMMDD') || lpad(p.sequencial_produto::text, 3, '0') END,
       tp.codigo_empresa,
       CASE WHEN pg_temp.h((tp.id_tabela_pcp - 1) * 31 + p.sequencial_produto, 31) % 10 < 7 THEN 0
            ELSE (ARRAY[2019, 3250, 4471])[1 + pg_temp.h((tp.id_tabela_pcp - 1) * 31 + p.sequencial_produto, 32) % 3] END
  FROM veska_pcp.tabela_pcp tp CROSS JOIN veska_ven.produto p;

INSERT INTO veska_pcp.pallet (id_pallet, data_abertura)
SELECT k, date_trunc('day', localtimestamp(0)) - (pg_temp.h(k, 40) % 366) * interval '1 day'
          + (pg_temp.h(k, 41) % 720) * interval '1 minute' + interval '6 hours'
  FROM generate_series(1, :n_pallets) k;

-- Slaughter: one lot per day over the last 370 days, :abates_dia carcasses a day.
INSERT INTO veska_pec.lote_abate (id_lote_abate, data_abate, id_destino_abate)
SELECT d, date_trunc('day', localtimestamp(0)) - d * interval '1 day',
       CASE WHEN pg_temp.h(d, 50) % 5 = 0 THEN NULL ELSE 1 + pg_temp.h(d, 51) % 5 END
  FROM generate_series(0, 369) d;

INSERT INTO veska_pec.registro_abate (id_registro_abate, id_lote_abate, sequencia_abate,
                                      procedencia_final, procedencia_final_b)
SELECT d * :abates_dia + j, d, j + 1,
       CASE WHEN pg_temp.h(d * :abates_dia + j, 52) % 10 < 7 THEN NULL ELSE 1 + pg_temp.h(d * :abates_dia + j, 53) % 5 END,
       CASE WHEN pg_temp.h(d * :abates_dia + j, 54) % 10 < 8 THEN NULL ELSE 1 + pg_temp.h(d * :abates_dia + j, 55) % 5 END
  FROM generate_series(0, 369) d, generate_series(0, :abates_dia - 1) j;

-- The boxes, each made under the production order of its company and day, stored in a
-- chamber that suits its preservation type or in none. One in 97 is a box of warehouse 102
-- (company 1) marked shipped without an exit date; warehouse 102 also holds ordinary boxes.
CREATE TEMP TABLE caixa_base ON COMMIT DROP AS
SELECT i, empresa, p.sequencial_produto, p.tipo_classificacao, p.id_tipo_conservacao,
       i % 97 = 5 AS inconsistente,
       CASE WHEN i % 97 = 5 THEN 3 + pg_temp.h(i, 3) % 18
            WHEN pg_temp.h(i, 4) % 300 = 0 THEN -1
            ELSE pg_temp.h(i, 3) % 365 END AS idade
  FROM (SELECT i, CASE WHEN i % 97 = 5 THEN 1
                       WHEN pg_temp.h(i, 1) % 10 < 6 THEN 1 WHEN pg_temp.h(i, 1) % 10 < 9 THEN 2 ELSE 3 END AS empresa
          FROM generate_series(1, :n_caixas) i) b
  JOIN veska_ven.produto p ON p.sequencial_produto = CASE WHEN i % 97 = 5 THEN 5 ELSE 1 + pg_temp.h(i, 2) % 31 END;

-- A box's production date is a day; it is labelled (and enters stock) some hours later.
CREATE TEMP TABLE caixa_datas ON COMMIT DROP AS
SELECT c.*,
       x.producao,
       x.producao + (6 + pg_temp.h(c.i, 5) % 12) * interval '1 hour'
                  + (pg_temp.h(c.i, 5) / 12 % 60) * interval '1 minute' AS movimento,
       CASE WHEN c.tipo_classificacao IN ('CCO', 'CSO') THEN 1 + pg_temp.h(i, 7) % 2
            WHEN c.tipo_classificacao = 'MIU' THEN 0 END AS dias_abate,
       CASE WHEN c.inconsistente THEN 1
            WHEN pg_temp.h(i, 8) % 100 < CASE WHEN idade > 180 THEN 80 WHEN idade > 60 THEN 55 WHEN idade > 14 THEN 30 ELSE 8 END THEN 1
            ELSE 0 END AS expedido,
       1 + pg_temp.h(i, 9) % 100 AS sorteio
  FROM caixa_base c
  CROSS JOIN LATERAL (SELECT date_trunc('day', localtimestamp(0)) - c.idade * interval '1 day' AS producao) x;

INSERT INTO veska_pcp.lote_entrada (
    id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade,
    data_producao, data_validade, data_movimento, data_movimentacao_saida,
    expedido, cancelado, bloqueado, id_camara, codigo_almoxarifado, id_pallet,
    id_item_tabela_pcp, id_ordem_venda, codigo_sif, sequencia_abate, data_abate)
SELECT i,
       (1000000 + i)::text,
       sequencial_produto,
       CASE WHEN pg_temp.h(i, 60) % 200 = 0 THEN NULL
            ELSE round((CASE tipo_classificacao WHEN 'CCO' THEN 40 WHEN 'CSO' THEN 10 WHEN 'MIU' THEN 5 ELSE 20 END
                        + (pg_temp.h(i, 61) % 3000) / 100.0), 3) END,
       CASE tipo_classificacao WHEN 'CSO' THEN 1 + pg_temp.h(i, 62) % 12
                               WHEN 'MIU' THEN 1 + pg_temp.h(i, 62) % 20 ELSE 1 END,
       producao,
       producao
           + CASE id_tipo_conservacao WHEN 1 THEN 45 WHEN 2 THEN 365 WHEN 3 THEN 180 ELSE 90 END * interval '1 day',
       movimento,
       CASE WHEN inconsistente THEN NULL
            WHEN expedido = 1 OR cancelado = 1
            THEN greatest(movimento, least(movimento + (pg_temp.h(i, 63) % greatest(idade, 1)) * interval '1 day'
                                                     + interval '3 hours', localtimestamp(0))) END,
       expedido, cancelado,
       CASE WHEN expedido = 0 AND cancelado = 0 AND pg_temp.h(i, 64) % 100 < 8 THEN 1 ELSE 0 END,
       CASE WHEN pg_temp.h(i, 65) % 100 >= 65 THEN NULL
            WHEN pg_temp.h(i, 66) % 100 < 4 THEN 5
            WHEN pg_temp.h(i, 66) % 100 < 6 THEN 8
            WHEN tipo_classificacao = 'MIU' THEN 6
            WHEN id_tipo_conservacao = 1 THEN 1 + pg_temp.h(lote_dia, 66) % 2
            WHEN id_tipo_conservacao = 2 THEN 3 + pg_temp.h(lote_dia, 66) % 2
            WHEN id_tipo_conservacao = 3 THEN 7 END,
       CASE WHEN inconsistente THEN 102
            WHEN pg_temp.h(i, 67) % 200 = 0 THEN NULL
            WHEN empresa = 1 THEN 101 + pg_temp.h(i, 68) % 3
            WHEN empresa = 2 THEN 201 + pg_temp.h(i, 68) % 2
            ELSE 301 END,
       CASE WHEN pg_temp.h(i, 69) % 10 < 7 THEN 1 + pg_temp.h(i, 70) % :n_pallets END,
       CASE WHEN pg_temp.h(i, 71) % 10 < 9 THEN (greatest(idade, 0) * 3 + empresa - 1) * 31 + sequencial_produto END,
       CASE WHEN pg_temp.h(CASE WHEN pg_temp.h(i, 72) % 10 = 0 THEN i ELSE lote_dia END, 72) % 100 < 45
            THEN (empresa - 1) * :n_ordens + 1 + (greatest(idade, 0) / 7 + pg_temp.h(lote_dia, 73) % 3) % :n_ordens END,
       CASE WHEN pg_temp.h(i, 74) % 100 = 0 THEN NULL
            WHEN empresa = 1 AND pg_temp.h(i, 75) % 100 < 8 THEN 4321
            ELSE (ARRAY[1234, 2345, 3456])[empresa] END,
       CASE WHEN dias_abate IS NOT NULL THEN 1 + pg_temp.h(i, 76) % :abates_dia END,
       producao - dias_abate * interval '1 day'
  FROM (SELECT d.*, CASE WHEN expedido = 0 AND sorteio <= 4 THEN 1 ELSE 0 END AS cancelado,
               -- a company's production of one product on one day: one chamber, mostly one order
               (empresa * 1000 + greatest(idade, 0)) * 100 + sequencial_produto AS lote_dia
          FROM caixa_datas d) c;

-- Carcass quarters of the slaughtered products: the carcass of the box's slaughter day and
-- sequence, one side, and for some boxes the other side as well.
INSERT INTO veska_pcp.quarteio (id_quarteio, id_lote_entrada, id_registro_abate, banda)
SELECT 2 * le.id_lote_entrada + lado - 1, le.id_lote_entrada,
       (date_trunc('day', localtimestamp(0))::date - le.data_abate::date) * :abates_dia + le.sequencia_abate - 1,
       CASE WHEN lado = 1 THEN 1 + pg_temp.h(le.id_lote_entrada, 80) % 2
            ELSE 2 - pg_temp.h(le.id_lote_entrada, 80) % 2 END
  FROM veska_pcp.lote_entrada le
  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto
 CROSS JOIN generate_series(1, 2) lado
 WHERE p.tipo_classificacao IN ('CCO', 'CSO')
   AND le.data_abate IS NOT NULL
   AND date_trunc('day', localtimestamp(0))::date - le.data_abate::date BETWEEN 0 AND 369
   AND pg_temp.h(le.id_lote_entrada, 81) % 10 < 8
   AND (lado = 1 OR pg_temp.h(le.id_lote_entrada, 82) % 3 = 0);
