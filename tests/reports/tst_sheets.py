#!/usr/bin/python3
"""The report's rows as spreadsheets, read back by readers of their own: openpyxl for XLSX,
Python's csv for CSV, and LibreOffice as a clerk opens them (its CSV import with either
separator set, its recalculation of the workbook's formulas, its print of the workbook). Each
filter set of scripts/report-text.sh runs once with --pdf, --xlsx and --csv together, and the
sheets' totals must be the PDF's. Boxes of products whose descriptions an import would take for
formulas or split, with a traceability code and labels that start with zeros, stand beside the
plant's own for the run.

    tst_sheets.py BIN_DIR      (with the test instance's env exported)
"""
import csv
import datetime
import glob
import html
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import openpyxl

BIN = sys.argv.pop(1) if len(sys.argv) > 1 else "build-asan/bin"

SETS = {
    "demo": "--empresa 1 --opcao analitico --agrupar-enderecadas --dias-estoque 0,60",
    "analitico-todas": "--empresa 0 --almoxarifado 0 --opcao analitico",
    "analitico-origem": "--empresa 1 --opcao analitico --listar-sif origem --linha 10",
    "sintetico": "--empresa 1 --opcao sintetico",
    "seq-abate": "--empresa 1 --opcao seq-abate --listar-sif origem",
    "sif-mix": "--empresa 1 --opcao analitico --sif 1234,4471 --mix 0 --sem-miudos",
    "datas": "--empresa 1 --opcao sintetico --data-producao 01/10/2026,30/11/2026 --listar-bloqueadas --somente-disponiveis",
}

TITLES = ["Linha", "Destino", "Produto", "Descrição", "Código de Rastreabilidade", "Data de Produção",
          "Data de Embalagem", "Data de Validade", "SIF", "Habilitação"]
CX, PC, KG = 11, 12, 13  # 0-based columns of the totals
TOTAL = re.compile(r"^=SUBTOTAL\(9,(?:'([^']+)'!)?([A-Z])(\d+):([A-Z])(\d+)\)(?:\+(?:(\w+)!)?([A-Z])(\d+))?$")

# Descriptions that a CSV import would take for a formula, or split at a separator.
HOSTILE = ["=1+1", '=HYPERLINK("http://exemplo.invalid";"clique")', "+1+1", "-1+1", "@SUM(1;1)",
           "\tTabulação", 'Picanha; "Especial", 1,5 kg']
LEADING_ZEROS_CODE = "0001028482"  # as stored: a code of fewer digits than the company's mask prints as it is
FIXTURE_ID = 991000

# LibreOffice's CSV import as a Brazilian clerk meets it: the dialog's defaults (no "special
# numbers", quoted fields not forced to text) in Portuguese (Brazil), with formulas evaluated as
# the command line and older versions do. Only ";" ticked, or Tab, Comma and Semicolon (a fresh
# profile's first offer).
CSV_IMPORTS = {"semicolon": "59", "tab-comma-semicolon": "9/44/59"}


def csv_filter(separators, column_types=""):
    return f"CSV:{separators},34,76,1,{column_types},1046,false,false,false,false,false,-1,true"


def number(text):
    return float(text.replace(".", "").replace(",", ".")) if text else 0.0


def pdf_totals(pdf):
    """The report's totals as its summary band prints them: the last line of numbers alone
    (a total of zero prints blank, so a line of two is boxes and kilograms)."""
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True, text=True).stdout
    last = None
    for line in text.splitlines():
        tokens = line.split()
        if tokens and all(re.fullmatch(r"-?[\d.]+(,\d{3})?", t) for t in tokens) and tokens[-1].count(",") == 1:
            last = tokens
    if last is None:
        return (0.0, 0.0, 0.0)
    values = [number(t) for t in last]
    return (values[0], values[1], values[2]) if len(values) == 3 else (values[0], 0.0, values[-1])


class Run:
    """One r200-report run with its files."""

    def __init__(self, work, name, options, extra=()):
        self.pdf = os.path.join(work, name + ".pdf")
        self.xlsx = os.path.join(work, name + ".xlsx")
        self.csv = os.path.join(work, name + ".csv")
        args = [os.path.join(BIN, "r200-report"), "--settings", settings(work), "--pdf", self.pdf, "--xlsx", self.xlsx,
                "--csv", self.csv] + options.split() + list(extra)
        self.result = subprocess.run(args, capture_output=True, text=True, env=environment())
        if self.result.returncode != 0:
            raise AssertionError(f"{name}: r200-report failed: {self.result.stderr}")


def environment():
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return env


def settings(work):
    path = os.path.join(work, "settings")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n" % (
                os.environ["R200_SERVER_NAME"], os.environ["R200_APP_USER"], os.environ["R200_APP_PASSWORD"]))
        os.chmod(path, 0o600)
    return path


def admin_sql(statements):
    env = dict(os.environ, PGPASSWORD=os.environ["R200_ADMIN_PASSWORD"])
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", os.environ["R200_PGHOST"], "-p",
                    os.environ["R200_PGPORT"], "-U", os.environ["R200_ADMIN_USER"], "-d", os.environ["R200_PGDATABASE"]],
                   input=statements, text=True, check=True, capture_output=True, env=env)


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def add_fixture():
    """One box per hostile description, copied from an available box of company 1, with a
    traceability code and a label that start with zeros."""
    drop_fixture()
    products = ",\n".join(f"({FIXTURE_ID + i}, {FIXTURE_ID + i}, {quoted(d)}, 1, 1, 'CCO')" for i, d in enumerate(HOSTILE))
    admin_sql(f"""
        BEGIN;
        INSERT INTO veska_ven.produto (sequencial_produto, codigo_produto, descricao, sequencial_linha,
                                       id_tipo_conservacao, tipo_classificacao) VALUES {products};
        CREATE TEMP TABLE fonte AS
            SELECT le.*, row_number() OVER (ORDER BY le.id_lote_entrada) - 1 AS n
              FROM veska_pcp.lote_entrada le
             WHERE cancelado = 0 AND expedido = 0 AND bloqueado = 0 AND codigo_almoxarifado = 101
               AND id_ordem_venda IS NULL AND id_item_tabela_pcp IS NOT NULL AND data_producao <= current_date
               AND NOT EXISTS (SELECT 1 FROM veska_pcp.quarteio q WHERE q.id_lote_entrada = le.id_lote_entrada)
             ORDER BY le.id_lote_entrada LIMIT {len(HOSTILE)};
        -- Ten days in stock, in every filter set's ranges.
        UPDATE fonte SET data_producao = current_date - 10, data_movimento = current_date - 10,
                         data_validade = current_date + 60, data_abate = current_date - 12;
        INSERT INTO veska_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, rastreabilidade,
                                               codigo_empresa, sif)
            SELECT {FIXTURE_ID} + f.n, i.id_tabela_pcp, {FIXTURE_ID} + f.n, '{LEADING_ZEROS_CODE}', i.codigo_empresa, i.sif
              FROM fonte f JOIN veska_pcp.item_tabela_pcp i USING (id_item_tabela_pcp);
        INSERT INTO veska_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade,
                data_producao, data_validade, data_movimento, data_movimentacao_saida, expedido, cancelado, bloqueado,
                id_camara, codigo_almoxarifado, id_pallet, id_item_tabela_pcp, id_ordem_venda, codigo_sif,
                sequencia_abate, data_abate)
            SELECT {FIXTURE_ID} + n, '00{FIXTURE_ID}' || n, {FIXTURE_ID} + n, peso, quantidade, data_producao,
                   data_validade, data_movimento, data_movimentacao_saida, expedido, cancelado, bloqueado, id_camara,
                   codigo_almoxarifado, id_pallet, {FIXTURE_ID} + n, id_ordem_venda, codigo_sif, sequencia_abate,
                   data_abate
              FROM fonte;
        -- A second box of the first row: a row's columns repeated on each of its boxes' lines.
        CREATE TEMP TABLE gemea AS SELECT * FROM veska_pcp.lote_entrada WHERE id_lote_entrada = {FIXTURE_ID};
        UPDATE gemea SET id_lote_entrada = {FIXTURE_ID + len(HOSTILE)}, numero_caixa = '00{FIXTURE_ID}9';
        INSERT INTO veska_pcp.lote_entrada SELECT * FROM gemea;
        COMMIT;
    """)


def drop_fixture():
    last = FIXTURE_ID + len(HOSTILE)
    admin_sql(f"""
        DELETE FROM veska_pcp.lote_entrada WHERE id_lote_entrada >= {FIXTURE_ID} AND id_lote_entrada <= {last};
        DELETE FROM veska_pcp.item_tabela_pcp WHERE id_item_tabela_pcp >= {FIXTURE_ID} AND id_item_tabela_pcp < {last};
        DELETE FROM veska_ven.produto WHERE sequencial_produto >= {FIXTURE_ID} AND sequencial_produto < {last};
    """)


# A fresh LibreOffice profile that recalculates every formula of a workbook it loads (it would
# show the cached values of a file that names Excel as its writer).
RECALCULATE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def soffice(work, source, convert_to, outdir, infilter=None):
    """Converts `source` with LibreOffice headless; returns the converted file's path."""
    profile = os.path.join(work, "soffice-profile")
    if not os.path.exists(profile):
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write(RECALCULATE)
    args = ["soffice", "-env:UserInstallation=file://" + profile, "--headless"]
    if infilter:
        args.append("--infilter=" + infilter)
    subprocess.run(args + ["--convert-to", convert_to, "--outdir", outdir, source], check=True, capture_output=True,
                   timeout=300)
    stem = os.path.splitext(os.path.basename(source))[0]
    return os.path.join(outdir, stem + "." + convert_to.split(":")[0])


def pdf_words(pdf, page):
    """The words of a page with their boxes in points from the top left: [(text, x0, y0, x1, y1)]."""
    xml = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"], check=True,
                         capture_output=True, text=True).stdout
    return [(html.unescape(m.group(5)), *map(float, m.group(1, 2, 3, 4)))
            for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', xml)]


class PageImage:
    """A page as poppler draws it, to tell a word that shows from one that a clip hides."""
    DPI = 100

    def __init__(self, pdf, page, work):
        stem = os.path.join(work, "page")
        subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(self.DPI), "-gray", "-singlefile", pdf,
                        stem], check=True)
        with open(stem + ".pgm", "rb") as f:
            data = f.read()
        magic, width, height, _, self.pixels = data.split(maxsplit=4)
        assert magic == b"P5"
        self.width = int(width)

    def inked(self, x0, y0, x1, y1):
        """Whether the middle of a word's box holds ink (its edges may touch the next line's)."""
        scale = self.DPI / 72
        dx, dy = (x1 - x0) / 4, (y1 - y0) / 4
        return any(self.pixels[y * self.width + x] < 128
                   for y in range(int((y0 + dy) * scale), int((y1 - dy) * scale) + 1)
                   for x in range(int((x0 + dx) * scale), int((x1 - dx) * scale) + 1))


def data_sheets(book):
    return [ws for ws in book.worksheets if ws.title not in ("Filtros", "Transporte")]


def total_value(book, sheet, formula):
    """What a total's formula gives: SUBTOTAL(9, range) sums the range's numbers and leaves
    other totals out; the term after it is a cell of "Transporte", itself such a formula."""
    m = TOTAL.match(formula)
    assert m, formula
    ws = book[m.group(1) or sheet]
    total = 0.0
    for row in range(int(m.group(3)), int(m.group(5)) + 1):
        v = ws[f"{m.group(2)}{row}"].value
        if isinstance(v, (int, float)):
            total += v
    if m.group(7):
        carried_sheet = m.group(6) or sheet
        total += total_value(book, carried_sheet, book[carried_sheet][f"{m.group(7)}{m.group(8)}"].value)
    return total


class Sheets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="r200-sheets.")
        add_fixture()
        cls.runs = {name: Run(cls.work, name, options) for name, options in SETS.items()}

    @classmethod
    def tearDownClass(cls):
        drop_fixture()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_totals_equal_the_printed_totals(self):
        for name, run in self.runs.items():
            with self.subTest(name):
                printed = pdf_totals(run.pdf)
                values = openpyxl.load_workbook(run.xlsx, data_only=True)
                rows = [r for ws in data_sheets(values) for r in ws.iter_rows(min_row=2, values_only=True)]
                grand = [r for r in rows if r[0] == "Total Geral"]
                if printed == (0.0, 0.0, 0.0):
                    self.assertEqual(grand, [])
                else:
                    self.assertEqual(len(grand), 1)
                    self.assertEqual(grand[0][CX], printed[0])
                    self.assertEqual(grand[0][PC], printed[1])
                    self.assertAlmostEqual(grand[0][KG], printed[2], places=3)
                # The CSV sums to the same: per summary row, or per box in "Analítico".
                with open(run.csv, encoding="utf-8-sig", newline="") as f:
                    lines = list(csv.reader(f, delimiter=";"))
                analitico = "analitico" in SETS[name]
                body = lines[1:]
                if analitico:
                    self.assertEqual(lines[0][-4:], ["Etiqueta", "Seq. Abate", "Pc", "Kg"])
                    sums = (len(body), sum(number(r[-2]) for r in body), sum(number(r[-1]) for r in body))
                else:
                    sums = tuple(sum(number(r[c]) for r in body) for c in (CX, PC, KG))
                self.assertEqual(sums[0], printed[0])
                self.assertEqual(sums[1], printed[1])
                self.assertAlmostEqual(sums[2], printed[2], places=3)

    def check_totals(self, formulas, values):
        """Every total's value in `values` is what its formula in `formulas` gives, the sum of
        the detail rows of its line (or destination) found independently, and a sum to the gram."""
        by_line, by_destination = {}, {}
        checked = 0
        grand = None
        for ws in data_sheets(formulas):
            cached = values[ws.title]
            for row in ws.iter_rows(min_row=2):
                level = ws.row_dimensions[row[0].row].outline_level
                kg = row[KG].value
                if isinstance(kg, str):
                    value = cached.cell(row[0].row, KG + 1).value
                    self.assertLess(len(kg), 100, kg)
                    self.assertAlmostEqual(total_value(formulas, ws.title, kg), value, places=3)
                    self.assertEqual(value, round(value, 3))
                    label = row[0].value if level == 0 else row[1].value
                    if label == "Total Geral":
                        grand = value
                        continue
                    expected = {0: by_line, 1: by_destination}[level]
                    key = label[len("Total "):] if level == 0 else (row[0].value, label[len("Total "):])
                    self.assertAlmostEqual(value, expected[key], places=3)
                    checked += 1
                elif level == 2:
                    by_line[row[0].value] = by_line.get(row[0].value, 0) + kg
                    key = (row[0].value, row[1].value)
                    by_destination[key] = by_destination.get(key, 0) + kg
        self.assertEqual(checked, len(by_line) + len(by_destination))
        return grand

    def test_subtotals_are_formulas_over_their_group(self):
        for name, run in self.runs.items():
            with self.subTest(name):
                self.check_totals(openpyxl.load_workbook(run.xlsx), openpyxl.load_workbook(run.xlsx, data_only=True))

    def test_cells_are_typed_and_formatted(self):
        run = self.runs["demo"]
        book = openpyxl.load_workbook(run.xlsx)
        ws = book["Rastreabilidade"]
        header = [c.value for c in ws[1]]
        self.assertEqual(header[:10], TITLES)
        self.assertEqual(header[10:], ["Câmara", "Cx", "Pc", "Kg", "Etiqueta", "Seq. Abate"])
        self.assertEqual(ws.freeze_panes, "A2")
        self.assertEqual(ws.auto_filter.ref, f"A1:P{ws.max_row}")
        self.assertEqual(ws.row_dimensions[1].height, 30)  # two lines of the wrapped titles
        summary = boxes = 0
        for row in ws.iter_rows(min_row=2):
            dim = ws.row_dimensions[row[0].row]
            for c in row:
                if isinstance(c.value, str):
                    self.assertEqual(c.value, c.value.strip(" "), c.coordinate)
                    self.assertNotIn("  ", c.value, c.coordinate)
            if dim.outline_level == 2:
                summary += 1
                for c in (2, 4, 8):  # product, traceability code, SIF: text, whatever they hold
                    self.assertIsInstance(row[c].value, str)
                    self.assertEqual(row[c].number_format, "@")
                for c in (5, 6, 7):
                    self.assertIsInstance(row[c].value, datetime.datetime)
                    self.assertEqual(row[c].number_format, "dd/mm/yyyy")
                self.assertIsInstance(row[CX].value, int)
                self.assertEqual(row[CX].number_format, "#,##0")
                self.assertEqual(row[KG].number_format, "#,##0.000")
                self.assertIsInstance(row[KG].value, (int, float))
            elif dim.outline_level == 3:
                # Shown, as the printed "Analítico" lists them; the outline folds them.
                boxes += 1
                self.assertFalse(dim.hidden)
                self.assertIsInstance(row[14].value, str)  # the label number, as text
                self.assertIsInstance(row[5].value, datetime.datetime)
            if dim.outline_level < 3:
                self.assertFalse(dim.hidden)
        self.assertGreater(summary, 0)
        self.assertGreaterEqual(boxes, summary)
        cells = [c.value for r in ws.iter_rows(min_row=2) for c in r]
        self.assertIn(LEADING_ZEROS_CODE, cells)
        self.assertIn(f"00{FIXTURE_ID}0", cells)
        self.assertTrue(set(HOSTILE) <= set(cells))

        filtros = book["Filtros"]
        pairs = {r[0]: r[1] for r in filtros.iter_rows(min_row=2, values_only=True) if r[0]}
        self.assertEqual(filtros["A1"].value, "Rastreabilidade - Estoque Físico Produto (Analítico)")
        self.assertTrue(pairs["Empresa:"].startswith("( 01) - "))
        self.assertEqual(pairs["Dias Estoque:"], "0 à 60")
        self.assertEqual(pairs["SIF:"], "<Todos>")
        self.assertEqual(pairs["Usuário:"], os.environ["R200_APP_USER"])
        self.assertIsInstance(pairs["Data e hora do servidor:"], datetime.datetime)
        self.assertEqual(pairs["Linhas do relatório:"], summary)
        self.assertEqual(pairs["Linhas de caixas:"], boxes)

    def test_seq_abate_and_sintetico_have_no_box_rows(self):
        for name in ("sintetico", "seq-abate"):
            with self.subTest(name):
                ws = openpyxl.load_workbook(self.runs[name].xlsx)["Rastreabilidade"]
                self.assertEqual(ws.max_column, 14)
                self.assertEqual(ws["K1"].value, "Seq. Abate" if name == "seq-abate" else "Câmara")
                self.assertFalse([r for r in range(2, ws.max_row + 1) if ws.row_dimensions[r].outline_level > 2])

    def test_csv_is_what_a_brazilian_spreadsheet_opens(self):
        with open(self.runs["sintetico"].csv, "rb") as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b"\xef\xbb\xbfLinha;Destino;Produto;"))
        self.assertIn(b"\r\n", raw)
        lines = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline=""), delimiter=";"))
        self.assertEqual(lines[0][:10], TITLES)
        for r in lines[1:]:
            self.assertEqual(len(r), 14)
            self.assertRegex(r[KG], r"^-?\d+,\d{3}$")
            self.assertRegex(r[5], r"^\d{4}-\d{2}-\d{2}$")
        # Fields quoted where any import's separators, a decimal comma or a leading zero are.
        self.assertRegex(raw.decode("utf-8-sig"), r';"\d+,\d{3}"\r\n')
        self.assertIn(f';"{LEADING_ZEROS_CODE}";'.encode(), raw)
        self.assertIn(b';"\'\tTabula\xc3\xa7\xc3\xa3o";', raw)
        self.assertIn(b';"Picanha; ""Especial"", 1,5 kg";', raw)
        # "Analítico": one line per box, its row's key columns repeated.
        with open(self.runs["demo"].csv, encoding="utf-8-sig", newline="") as f:
            boxes = list(csv.reader(f, delimiter=";"))
        book = openpyxl.load_workbook(self.runs["demo"].xlsx)
        labels = [r[14] for r in book["Rastreabilidade"].iter_rows(min_row=2, values_only=True) if r[14]]
        self.assertEqual([r[11] for r in boxes[1:]], labels)
        twins = [r for r in boxes[1:] if r[3] == "'" + HOSTILE[0]]
        self.assertEqual(len(twins), 2)
        self.assertEqual(twins[0][:11], twins[1][:11])
        self.assertEqual(sorted(r[11] for r in twins), [f"00{FIXTURE_ID}0", f"00{FIXTURE_ID}9"])

    def test_libreoffice_imports_the_csv_with_either_separator_set(self):
        # LibreOffice's import of the "Sintético" CSV gets the XLSX's cells whichever separators
        # are ticked: weights and counts as numbers, dates as dates, texts as texts, and no
        # formula (a text that an import would take for one reads after an apostrophe). Codes
        # made of digits become numbers unless their columns are imported as text, as the
        # README tells a clerk; then they read as written, leading zeros and all.
        run = self.runs["sintetico"]
        ws = openpyxl.load_workbook(run.xlsx)["Rastreabilidade"]
        rows = [[c.value for c in r] for r in ws.iter_rows(min_row=2) if ws.row_dimensions[r[0].row].outline_level == 2]

        def as_imported(value, column, codes_as_text):
            if value is None or isinstance(value, (int, float, datetime.datetime)):
                return value
            if column in (2, 4, 8) and value.isdigit() and not codes_as_text:
                return int(value)
            formula = value[0] in "=@\t\r" or (value[0] in "+-" and len(value) > 1)
            return "'" + value if formula else value

        for name, separators, codes_as_text in [*((n, s, False) for n, s in CSV_IMPORTS.items()),
                                                ("codes-as-text", CSV_IMPORTS["tab-comma-semicolon"], True)]:
            with self.subTest(name):
                out = os.path.join(self.work, "csv-" + name)
                types = "3/2/5/2/9/2" if codes_as_text else ""
                imported = openpyxl.load_workbook(soffice(self.work, run.csv, "xlsx", out, csv_filter(separators, types)))
                sheet = imported.active
                self.assertEqual([c.data_type for r in sheet.iter_rows() for c in r if c.data_type == "f"], [])
                cells = [[c.value for c in r] for r in sheet.iter_rows(min_row=2, max_col=14)]
                expected = [[as_imported(v, c, codes_as_text) for c, v in enumerate(r)] for r in rows]
                self.assertEqual(len(cells), len(expected))
                for got, want in zip(cells, expected):
                    self.assertEqual(got[:KG], want[:KG])
                    self.assertAlmostEqual(got[KG], want[KG], places=3)
                descriptions = {r[3] for r in cells}
                self.assertIn("'=1+1", descriptions)
                self.assertIn('Picanha; "Especial", 1,5 kg', descriptions)
                if codes_as_text:
                    self.assertIn(LEADING_ZEROS_CODE, [r[4] for r in cells])

    def test_rows_go_on_in_more_sheets_past_a_sheets_rows(self):
        # Ten rows a sheet: the totals reach back over dozens of sheets through "Transporte",
        # and LibreOffice, recalculating every formula, gets the printed totals.
        run = Run(self.work, "continua", SETS["analitico-todas"], ["--xlsx-rows-per-sheet", "10"])
        self.assertIn("go on in Rastreabilidade (2)", run.result.stdout)
        book = openpyxl.load_workbook(run.xlsx)
        sheets = data_sheets(book)
        self.assertGreater(len(sheets), 10)
        self.assertEqual(sheets[1].title, "Rastreabilidade (2)")
        self.assertEqual(book.sheetnames[-2:], ["Transporte", "Filtros"])
        for ws in sheets:
            self.assertLessEqual(ws.max_row, 10)
            self.assertEqual(ws["A1"].value, "Linha")
            self.assertEqual(ws.freeze_panes, "A2")
            # A sheet starts with a summary row, never with another row's boxes or a total.
            self.assertEqual(ws.row_dimensions[2].outline_level, 2, ws.title)
        filtros = {r[0]: r[1] for r in book["Filtros"].iter_rows(values_only=True) if r[0]}
        self.assertIn(f"continuam em Rastreabilidade (2) a {sheets[-1].title}", filtros["Observação:"])
        grand = next(r for r in sheets[-1].iter_rows(min_row=2) if r[0].value == "Total Geral")
        self.assertIn("Transporte!", grand[KG].value)
        self.assertAlmostEqual(self.check_totals(book, openpyxl.load_workbook(run.xlsx, data_only=True)),
                               pdf_totals(run.pdf)[2], places=3)
        recalculated = soffice(self.work, run.xlsx, "xlsx", os.path.join(self.work, "recalculado"))
        self.assertAlmostEqual(self.check_totals(book, openpyxl.load_workbook(recalculated, data_only=True)),
                               pdf_totals(run.pdf)[2], places=3)

    def test_a_failed_write_keeps_the_old_files(self):
        old = {}
        for suffix in ("xlsx", "csv"):
            old[suffix] = os.path.join(self.work, "velho." + suffix)
            with open(old[suffix], "w") as f:
                f.write("old " + suffix)
        # The PDF cannot be written (its folder does not exist): the run fails after the rows
        # were read and the sheets written beside their targets, before they take their place.
        args = [os.path.join(BIN, "r200-report"), "--settings", settings(self.work), "--empresa", "1",
                "--opcao", "analitico", "--xlsx", old["xlsx"], "--csv", old["csv"],
                "--pdf", os.path.join(self.work, "nao-existe", "r.pdf")]
        result = subprocess.run(args, capture_output=True, text=True, env=environment())
        self.assertEqual(result.returncode, 1, result.stderr)
        for suffix, path in old.items():
            with open(path) as f:
                self.assertEqual(f.read(), "old " + suffix)
        self.assertEqual(glob.glob(os.path.join(self.work, ".velho.*")), [])

    def test_libreoffice_prints_every_title_whole(self):
        # The "Analítico" workbook printed by LibreOffice: every column title on the first page
        # with each word whole and drawn (not clipped by its row), the boxes' labels listed,
        # and on the "Filtros" page every caption whole beside its value.
        run = self.runs["demo"]
        pdf = soffice(self.work, run.xlsx, "pdf", os.path.join(self.work, "impresso"))
        words = pdf_words(pdf, 1)
        image = PageImage(pdf, 1, self.work)
        texts = [w[0] for w in words]
        first_row = min(w[2] for w in words if re.fullmatch(r"\d{2}/\d{2}/\d{4}", w[0]))
        header = [w for w in words if w[4] <= first_row + 0.5]
        for title in TITLES + ["Câmara", "Cx", "Pc", "Kg", "Etiqueta", "Seq. Abate"]:
            for word in title.split():
                found = [w for w in header if w[0] == word]
                self.assertTrue(found, f"{title}: {word} not whole in {[w[0] for w in header]}")
                for w in found:
                    self.assertTrue(image.inked(*w[1:]), f"{title}: {word} clipped by its row")
        labels = [r[14] for r in openpyxl.load_workbook(run.xlsx)["Rastreabilidade"].iter_rows(min_row=2, values_only=True)
                  if r[14]]
        self.assertIn(labels[0], texts)

        pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True, text=True,
                                                                 check=True).stdout).group(1))
        words = pdf_words(pdf, pages)
        filtros = openpyxl.load_workbook(run.xlsx)["Filtros"]
        for caption, value in filtros.iter_rows(min_row=3, values_only=True):
            if not caption or not isinstance(value, str):
                continue
            with self.subTest(caption):
                n = len(caption.split())
                lines = [sorted((w for w in words if abs(w[2] - top) < 1), key=lambda w: w[1])
                         for top in sorted({w[2] for w in words})]
                line = next((ws for ws in lines if " ".join(w[0] for w in ws[:n]) == caption), None)
                self.assertIsNotNone(line, f"{caption} not whole on its line")
                self.assertEqual(line[n][0], value.split()[0])
                self.assertLess(line[n - 1][3], line[n][1], "the caption runs into its value")

    def test_libreoffice_reads_the_workbook(self):
        run = self.runs["sintetico"]
        converted = soffice(self.work, run.xlsx, "csv:Text - txt - csv (StarCalc):59,34,76",
                            os.path.join(self.work, "soffice"))
        with open(converted, encoding="utf-8", newline="") as f:
            lines = list(csv.reader(f, delimiter=";"))
        self.assertEqual(lines[0][:10], TITLES)
        ours = openpyxl.load_workbook(run.xlsx, data_only=True)["Rastreabilidade"]
        self.assertEqual(len(lines), ours.max_row)
        # The program shows the product code as written, and the grand total in the Brazilian
        # form of the kilograms' format (1.234,567) that the PDF prints.
        self.assertEqual(lines[1][2], ours["C2"].value)
        grand = next(r for r in lines if r[0] == "Total Geral")
        self.assertRegex(grand[KG], r"^\d{1,3}(\.\d{3})*,\d{3}$")
        self.assertAlmostEqual(number(grand[KG]), pdf_totals(run.pdf)[2], places=3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
