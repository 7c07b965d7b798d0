-- The suite's database, as far as R200 reads it: schemas, the application role and the
-- tables with their primary keys and checks. Foreign keys and indexes come in 03_keys.sql,
-- after any bulk load.
--
-- Load order: 01_schema.sql, 02_routines.sql, [demo_data.sql], 03_keys.sql. Run as the
-- owner of the database (no CREATEROLE needed); that role owns every object below.
--
-- Oracle conventions carried over: schema names in lower case, each package a schema of
-- its own (pkg_veska, pkg_parametros), DATE columns as timestamp(0) without time zone.

\set ON_ERROR_STOP on

CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA public;

-- The application role, made once per cluster by a superuser (docs/install.md): the owner
-- creates no role. Login users are its members NOINHERIT, so a session reads nothing until
-- veska.habilita_role() enables it.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'veska_user') THEN
        RAISE EXCEPTION 'A role veska_user não existe'
            USING ERRCODE = 'undefined_object',
                  HINT = 'Um superusuário a cria uma vez: CREATE ROLE veska_user NOLOGIN;';
    END IF;
END
$$;

CREATE SCHEMA veska;
CREATE SCHEMA veska_fis;
CREATE SCHEMA veska_mat;
CREATE SCHEMA veska_ven;
CREATE SCHEMA veska_pcp;
CREATE SCHEMA veska_pec;
CREATE SCHEMA pkg_veska;
CREATE SCHEMA pkg_parametros;

-- ---------------------------------------------------------------------------------------
-- veska_fis: companies and countries
-- ---------------------------------------------------------------------------------------

CREATE TABLE veska_fis.empresa (
    codigo_empresa  integer PRIMARY KEY,
    razao_social    varchar(100) NOT NULL,
    logotipo        bytea
);
COMMENT ON COLUMN veska_fis.empresa.logotipo IS 'Company logo printed in report headers: a Windows bitmap (BMP) image, or null';

CREATE TABLE veska_fis.pais (
    id_pais      integer PRIMARY KEY,
    codigo_pais  integer NOT NULL UNIQUE,
    descricao    varchar(60) NOT NULL
);

-- ---------------------------------------------------------------------------------------
-- veska_mat: warehouses and cold chambers
-- ---------------------------------------------------------------------------------------

CREATE TABLE veska_mat.almoxarifado (
    codigo_almoxarifado  integer PRIMARY KEY,
    nome                 varchar(60) NOT NULL,
    codigo_empresa       integer NOT NULL
);
COMMENT ON COLUMN veska_mat.almoxarifado.codigo_empresa IS 'Company owning the warehouse; a box belongs to the company of its warehouse';

CREATE TABLE veska_mat.camara (
    id_camara             integer PRIMARY KEY,
    codigo_camara         integer NOT NULL UNIQUE,
    numero_camara         integer NOT NULL,
    descricao             varchar(60) NOT NULL,
    ativo                 integer NOT NULL DEFAULT 1 CHECK (ativo IN (0, 1)),
    nao_disponivel_venda  integer NOT NULL DEFAULT 0 CHECK (nao_disponivel_venda IN (0, 1))
);
COMMENT ON COLUMN veska_mat.camara.nao_disponivel_venda IS '1 = boxes in this chamber are not available for sale';

-- ---------------------------------------------------------------------------------------
-- veska_ven: product lines, products, mixes, preservation types, sales orders, parameters
-- ---------------------------------------------------------------------------------------

CREATE TABLE veska_ven.linha (
    sequencial_linha  integer PRIMARY KEY,
    codigo_linha      varchar(10) NOT NULL UNIQUE,
    descricao         varchar(60) NOT NULL
);
COMMENT ON COLUMN veska_ven.linha.codigo_linha IS 'Line code as users type it; text holding digits, compared as a number';

CREATE TABLE veska_ven.tipo_conservacao (
    id_tipo_conservacao  integer PRIMARY KEY,
    descricao            varchar(60) NOT NULL
);

CREATE TABLE veska_ven.produto (
    sequencial_produto   integer PRIMARY KEY,
    codigo_produto       integer NOT NULL UNIQUE,
    descricao            varchar(100) NOT NULL,
    sequencial_linha     integer,
    id_tipo_conservacao  integer,
    tipo_classificacao   char(3) NOT NULL CHECK (tipo_classificacao IN ('CCO', 'CSO', 'MIU', 'SUB'))
);
COMMENT ON COLUMN veska_ven.produto.tipo_classificacao IS
    'Product class: CCO = carcass on the rail ("Tendal"), CSO = boned cuts ("Desossa"), MIU = offal ("Miúdos"), SUB = by-products ("Sub-Produto")';

CREATE TABLE veska_ven.produto_mix (
    id_produto_mix  integer PRIMARY KEY,
    descricao       varchar(60) NOT NULL
);

CREATE TABLE veska_ven.produto_mix_item (
    id_produto_mix      integer NOT NULL,
    sequencial_produto  integer NOT NULL,
    PRIMARY KEY (id_produto_mix, sequencial_produto)
);

CREATE TABLE veska_ven.ordem_venda (
    id_ordem_venda             integer PRIMARY KEY,
    descricao                  varchar(120) NOT NULL,
    numero_referencia_cliente  varchar(30),
    codigo_empresa             integer NOT NULL,
    pais_destino               integer,
    id_destino_abate           integer,
    data_criacao               timestamp(0) NOT NULL
);
COMMENT ON COLUMN veska_ven.ordem_venda.pais_destino IS 'Destination country (veska_fis.pais.id_pais); null for the home market';
COMMENT ON COLUMN veska_ven.ordem_venda.id_destino_abate IS 'Habilitation the order asks for; the fallback habilitation of its boxes';

CREATE TABLE veska_ven.parametros (
    codigo_empresa       integer PRIMARY KEY,
    almoxarifado_padrao  integer
);

-- ---------------------------------------------------------------------------------------
-- veska_pec: slaughter
-- ---------------------------------------------------------------------------------------

CREATE TABLE veska_pec.destino_abate (
    id_destino_abate  integer PRIMARY KEY,
    sigla             varchar(10) NOT NULL,
    descricao         varchar(60) NOT NULL
);
COMMENT ON TABLE veska_pec.destino_abate IS 'Slaughter destinations, i.e. the habilitations (markets) a carcass qualifies for';

CREATE TABLE veska_pec.lote_abate (
    id_lote_abate     integer PRIMARY KEY,
    data_abate        timestamp(0) NOT NULL,
    id_destino_abate  integer
);

CREATE TABLE veska_pec.registro_abate (
    id_registro_abate    integer PRIMARY KEY,
    id_lote_abate        integer NOT NULL,
    sequencia_abate      integer NOT NULL,
    procedencia_final    integer,
    procedencia_final_b  integer
);
COMMENT ON COLUMN veska_pec.registro_abate.procedencia_final IS 'Final destination (habilitation) of side 1, and of side 2 unless procedencia_final_b says otherwise';
COMMENT ON COLUMN veska_pec.registro_abate.procedencia_final_b IS 'Final destination (habilitation) of side 2';

-- ---------------------------------------------------------------------------------------
-- veska_pcp: production
-- ---------------------------------------------------------------------------------------

CREATE TABLE veska_pcp.linha_producao (
    id_linha_producao  integer PRIMARY KEY,
    descricao          varchar(60) NOT NULL
);

CREATE TABLE veska_pcp.tabela_pcp (
    id_tabela_pcp      integer PRIMARY KEY,
    descricao          varchar(100) NOT NULL,
    data_programacao   timestamp(0) NOT NULL,
    id_linha_producao  integer NOT NULL,
    codigo_empresa     integer NOT NULL
);
COMMENT ON TABLE veska_pcp.tabela_pcp IS 'Production orders (production planning tables)';

CREATE TABLE veska_pcp.item_tabela_pcp (
    id_item_tabela_pcp  integer PRIMARY KEY,
    id_tabela_pcp       integer NOT NULL,
    sequencial_produto  integer NOT NULL,
    rastreabilidade     varchar(30),
    codigo_empresa      integer NOT NULL,
    sif                 integer NOT NULL DEFAULT 0
);
COMMENT ON COLUMN veska_pcp.item_tabela_pcp.rastreabilidade IS 'Traceability code as stored; pkg_parametros.reformata_cod_rastreabilidade gives the printed form';
COMMENT ON COLUMN veska_pcp.item_tabela_pcp.sif IS 'SIF number of the raw material''s origin; 0 when none';

-- How each company prints traceability codes: a mask in which every '#' takes the next digit
-- of the stored code and every other character is printed as it stands ('####.##.##-###'
-- prints 20240115001 as 2024.01.15-001). A code that is not made of exactly as many digits
-- as the mask has '#', and every code of a company without a row, prints as stored.
CREATE TABLE veska_pcp.formato_rastreabilidade (
    codigo_empresa  integer PRIMARY KEY,
    mascara         varchar(40) NOT NULL CHECK (mascara LIKE '%#%' AND mascara !~ '["\\]'),
    -- The mask as a to_char picture, and its number of digits: to_char formats a code far
    -- faster than a pattern replacement, which matters with a summary over every box.
    figura          text GENERATED ALWAYS AS
                        ('FM' || replace(regexp_replace(mascara, '([^#]+)', '"\1"', 'g'), '#', '0')) STORED,
    digitos         integer GENERATED ALWAYS AS
                        (length(mascara) - length(replace(mascara, '#', ''))) STORED
);

CREATE TABLE veska_pcp.pallet (
    id_pallet      integer PRIMARY KEY,
    data_abertura  timestamp(0) NOT NULL
);

-- The labelled boxes: one row per box label.
CREATE TABLE veska_pcp.lote_entrada (
    id_lote_entrada          integer PRIMARY KEY,
    numero_caixa             varchar(20) NOT NULL,
    sequencial_produto       integer NOT NULL,
    peso                     numeric(12, 3),
    quantidade               integer NOT NULL DEFAULT 1,
    data_producao            timestamp(0) NOT NULL,
    data_validade            timestamp(0),
    data_movimento           timestamp(0) NOT NULL,
    data_movimentacao_saida  timestamp(0),
    expedido                 integer NOT NULL DEFAULT 0 CHECK (expedido IN (0, 1)),
    cancelado                integer NOT NULL DEFAULT 0 CHECK (cancelado IN (0, 1)),
    bloqueado                integer NOT NULL DEFAULT 0 CHECK (bloqueado IN (0, 1)),
    id_camara                integer,
    codigo_almoxarifado      integer,
    id_pallet                integer,
    id_item_tabela_pcp       integer,
    id_ordem_venda           integer,
    codigo_sif               integer,
    sequencia_abate          integer,
    data_abate               timestamp(0)
);
COMMENT ON TABLE veska_pcp.lote_entrada IS 'Labelled boxes (production entry lots), one row per box label';
COMMENT ON COLUMN veska_pcp.lote_entrada.numero_caixa IS 'Box (label) number; digits stored as text';
COMMENT ON COLUMN veska_pcp.lote_entrada.peso IS 'Net weight in kg';
COMMENT ON COLUMN veska_pcp.lote_entrada.quantidade IS 'Pieces in the box';
COMMENT ON COLUMN veska_pcp.lote_entrada.data_movimento IS 'Date and time the box was labelled and entered stock';
COMMENT ON COLUMN veska_pcp.lote_entrada.data_movimentacao_saida IS 'Date and time the box left stock (shipped or cancelled); null while in stock';
COMMENT ON COLUMN veska_pcp.lote_entrada.id_camara IS 'Cold chamber the box is addressed to; null when not addressed';
COMMENT ON COLUMN veska_pcp.lote_entrada.codigo_sif IS 'SIF number of the packing establishment';
COMMENT ON COLUMN veska_pcp.lote_entrada.sequencia_abate IS 'Slaughter sequence of the carcass the box comes from';

-- Carcass quarters: which slaughter record (and side) went into which box.
CREATE TABLE veska_pcp.quarteio (
    id_quarteio        integer PRIMARY KEY,
    id_lote_entrada    integer NOT NULL,
    id_registro_abate  integer NOT NULL,
    banda              integer NOT NULL CHECK (banda IN (1, 2))
);
COMMENT ON COLUMN veska_pcp.quarteio.banda IS 'Carcass side, 1 or 2';

-- ---------------------------------------------------------------------------------------
-- veska: users' companies, the role password
-- ---------------------------------------------------------------------------------------

-- Which companies each login user may see (veska.permissao_empresa).
CREATE TABLE veska.usuario_empresa (
    usuario         name NOT NULL,
    codigo_empresa  integer NOT NULL,
    PRIMARY KEY (usuario, codigo_empresa)
);

-- The password of the application role, as a pgcrypto (bcrypt) hash. Readable by the owner
-- only; veska.marca_sessao_com_senha() checks a password against it.
CREATE TABLE veska.senha_role (
    role  name PRIMARY KEY,
    hash  text NOT NULL
);
