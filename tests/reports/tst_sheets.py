#!/usr/bin/python3
"""The report's rows as spreadsheets, read back by readers of their own: openpyxl for XLSX,
Python's csv for CSV, LibreOffice for one file. Each filter set of scripts/report-text.sh runs
once with --pdf, --xlsx and --csv together, and the sheets' totals must be the PDF's.

    tst_sheets.py BIN_DIR      (with the test instance's env exported)
"""
import csv
import datetime
import glob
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
SUBTOTAL = re.compile(r"^=SUBTOTAL\(9,(.+)\)$")
REF = re.compile(r"^(?:'([^']+)'!)?([A-Z])(\d+):([A-Z])(\d+)$")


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


def data_sheets(book):
    return [ws for ws in book.worksheets if ws.title != "Filtros"]


def cell_sum(book, sheet, ref):
    """The sum that SUBTOTAL(9, ref) gives: numbers of the range, other SUBTOTALs left out."""
    m = REF.match(ref)
    assert m, ref
    ws = book[m.group(1) or sheet]
    total = 0.0
    for row in range(int(m.group(3)), int(m.group(5)) + 1):
        v = ws[f"{m.group(2)}{row}"].value
        if isinstance(v, (int, float)):
            total += v
    return total


class Sheets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="r200-sheets.")
        cls.runs = {name: Run(cls.work, name, options) for name, options in SETS.items()}

    @classmethod
    def tearDownClass(cls):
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

    def test_subtotals_are_formulas_over_their_group(self):
        # Every SUBTOTAL's cached value is what the formula gives over the sheet, and is the sum
        # of the detail rows of its line (or destination) found independently.
        for name, run in self.runs.items():
            with self.subTest(name):
                formulas = openpyxl.load_workbook(run.xlsx)
                values = openpyxl.load_workbook(run.xlsx, data_only=True)
                by_line, by_destination = {}, {}
                checked = 0
                for ws in data_sheets(formulas):
                    cached = values[ws.title]
                    for row in ws.iter_rows(min_row=2):
                        level = ws.row_dimensions[row[0].row].outline_level
                        kg = row[KG].value
                        if isinstance(kg, str):
                            m = SUBTOTAL.match(kg)
                            self.assertTrue(m, kg)
                            formula_sum = sum(cell_sum(formulas, ws.title, ref) for ref in m.group(1).split(","))
                            self.assertAlmostEqual(formula_sum, cached.cell(row[0].row, KG + 1).value, places=3)
                            label = row[0].value if level == 0 else row[1].value
                            expected = {0: by_line, 1: by_destination}[level]
                            if label != "Total Geral":
                                key = label[len("Total "):] if level == 0 else (row[0].value, label[len("Total "):])
                                self.assertAlmostEqual(formula_sum, expected[key], places=3)
                                checked += 1
                        elif level == 2:
                            by_line[row[0].value] = by_line.get(row[0].value, 0) + kg
                            key = (row[0].value, row[1].value)
                            by_destination[key] = by_destination.get(key, 0) + kg
                self.assertEqual(checked, len(by_line) + len(by_destination))

    def test_cells_are_typed_and_formatted(self):
        run = self.runs["demo"]
        book = openpyxl.load_workbook(run.xlsx)
        ws = book["Rastreabilidade"]
        header = [c.value for c in ws[1]]
        self.assertEqual(header[:10], TITLES)
        self.assertEqual(header[10:], ["Câmara", "Cx", "Pc", "Kg", "Etiqueta", "Seq. Abate"])
        self.assertEqual(ws.freeze_panes, "A2")
        self.assertEqual(ws.auto_filter.ref, f"A1:P{ws.max_row}")
        summary = boxes = 0
        for row in ws.iter_rows(min_row=2):
            dim = ws.row_dimensions[row[0].row]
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
                boxes += 1
                self.assertTrue(dim.hidden)
                self.assertIsInstance(row[14].value, str)  # the label number, as text
                self.assertIsInstance(row[5].value, datetime.datetime)
        self.assertGreater(summary, 0)
        self.assertGreaterEqual(boxes, summary)
        # A box group is collapsed: the row after it carries the mark.
        collapsed = [r for r in range(2, ws.max_row + 1) if ws.row_dimensions[r].collapsed]
        self.assertTrue(collapsed)
        for r in collapsed:
            self.assertTrue(ws.row_dimensions[r - 1].hidden)
            self.assertFalse(ws.row_dimensions[r].hidden)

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
            self.assertRegex(r[5], r"^\d{2}/\d{2}/\d{4}$")
        # "Analítico": one line per box, its row's key columns repeated.
        with open(self.runs["demo"].csv, encoding="utf-8-sig", newline="") as f:
            boxes = list(csv.reader(f, delimiter=";"))
        book = openpyxl.load_workbook(self.runs["demo"].xlsx)
        labels = [r[14] for r in book["Rastreabilidade"].iter_rows(min_row=2, values_only=True) if r[14]]
        self.assertEqual([r[11] for r in boxes[1:]], labels)

    def test_rows_go_on_in_a_second_sheet_past_a_sheets_rows(self):
        run = Run(self.work, "continua", SETS["analitico-todas"], ["--xlsx-rows-per-sheet", "40"])
        self.assertIn("go on in Rastreabilidade (2)", run.result.stdout)
        book = openpyxl.load_workbook(run.xlsx)
        sheets = data_sheets(book)
        self.assertGreater(len(sheets), 1)
        self.assertEqual(sheets[1].title, "Rastreabilidade (2)")
        for ws in sheets:
            self.assertLessEqual(ws.max_row, 40)
            self.assertEqual(ws["A1"].value, "Linha")
            self.assertEqual(ws.freeze_panes, "A2")
            # A sheet starts with a summary row or a subtotal, never with another row's boxes.
            self.assertNotEqual(ws.row_dimensions[2].outline_level, 3)
        filtros = {r[0]: r[1] for r in book["Filtros"].iter_rows(values_only=True) if r[0]}
        self.assertIn("continuam em Rastreabilidade (2)", filtros["Observação:"])
        # The grand total reaches back over every sheet and still sums to the printed total.
        grand = next(r for r in sheets[-1].iter_rows(min_row=2) if r[0].value == "Total Geral")
        refs = SUBTOTAL.match(grand[KG].value).group(1).split(",")
        self.assertTrue(any(ref.startswith("'Rastreabilidade'!") for ref in refs), refs)
        self.assertAlmostEqual(sum(cell_sum(book, sheets[-1].title, ref) for ref in refs), pdf_totals(run.pdf)[2], places=3)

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

    def test_libreoffice_reads_the_workbook(self):
        run = self.runs["sintetico"]
        out = os.path.join(self.work, "soffice")
        profile = "file://" + os.path.join(self.work, "soffice-profile")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):59,34,76", "--outdir", out, run.xlsx],
                       check=True, capture_output=True, timeout=300)
        with open(os.path.join(out, "sintetico.csv"), encoding="utf-8", newline="") as f:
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
