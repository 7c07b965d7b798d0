#include "reports/sheetxlsx.h"

#include "platform/core/errors.h"

#include <QFile>
#include <QLocale>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <sys/resource.h>

namespace r200 {

namespace {

// Columns of the data sheets.
enum Column : lxw_col_t {
    ColLinha,
    ColDestino,
    ColProduto,
    ColDescricao,
    ColRastreabilidade,
    ColProducao,
    ColEmbalagem,
    ColValidade,
    ColSif,
    ColHabilitacao,
    ColCamara,
    ColCaixas,
    ColPecas,
    ColPeso,
    ColEtiqueta,  // "Analítico": the box's label
    ColSeqAbate,  // "Analítico": the box's slaughter sequence
};

// Outline levels of the rows.
constexpr uint8_t kLevelLine = 0;
constexpr uint8_t kLevelDestination = 1;
constexpr uint8_t kLevelRow = 2;
constexpr uint8_t kLevelBox = 3;

const QString kDataSheet = QStringLiteral("Rastreabilidade");
const QString kCarrySheet = QStringLiteral("Transporte");

// The header row holds two lines of its titles.
constexpr double kHeaderHeightPt = 30;
// A destination's, its line's and the grand total's rows may follow a row one after another.
constexpr int kTotalRowsInARow = 3;

// A date as a spreadsheet's day number (day 1 is 01/01/1900; the count goes through the
// 29/02/1900 that spreadsheets keep for compatibility, so dates from March 1900 on are exact).
double serialDate(const QDate &d)
{
    return double(QDate(1899, 12, 30).daysTo(d));
}

double serialDateTime(const QDateTime &dt)
{
    const QTime t = dt.time();
    return serialDate(dt.date()) + double(t.msecsSinceStartOfDay()) / 86400000.0;
}

QDate dateOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

QString columnLetter(lxw_col_t col)
{
    return QString(QChar(u'A' + col)); // the sheets have fewer than 26 columns
}

// The column of "Transporte" that carries a total's column.
lxw_col_t carryColumn(lxw_col_t col)
{
    return col - ColCaixas + 3;
}

QString carryColumnLetter(lxw_col_t col)
{
    return columnLetter(carryColumn(col));
}

// The library writes numbers with the C library's printf, which takes the decimal separator of
// the locale (a comma in Brazilian Portuguese); the file's XML wants a point. The thread reads
// numbers the C way while the library writes, and the process's locale stays as it is.
class ClassicNumbers
{
public:
    explicit ClassicNumbers(locale_t numbers)
        : m_previous(uselocale(numbers))
    {
    }
    ~ClassicNumbers() { uselocale(m_previous); }
    ClassicNumbers(const ClassicNumbers &) = delete;
    ClassicNumbers &operator=(const ClassicNumbers &) = delete;

private:
    locale_t m_previous;
};

} // namespace

struct XlsxSheetWriter::Impl
{
    // A group's sums; kilograms in whole grams, so that a total is the printed one to the gram.
    struct Sums
    {
        double caixas = 0;
        double pecas = 0;
        qint64 grams = 0;

        void add(double c, double p, double kg)
        {
            caixas += c;
            pecas += p;
            grams += std::llround(kg * 1000.0);
        }
        double value(lxw_col_t col) const
        {
            return col == ColCaixas ? caixas : col == ColPecas ? pecas : double(grams) / 1000.0;
        }
    };
    struct Group
    {
        bool open = false;
        QVariant key;
        QString first; // what its total row says in the line's column
        QString second; // and in the destination's
        int firstRow = 0; // its first row on the current sheet
        int carried = -1; // its sums up to the sheet before, as a row of the "Transporte" sheet
        Sums sums;
    };
    // A group's sums up to the end of a sheet it goes on past: its rows on that sheet plus
    // what was carried to that sheet (a row of "Transporte"), so that a total reaching back
    // over any number of sheets is a formula of two terms.
    struct Carry
    {
        QString first;
        QString second;
        int sheet;
        int firstRow;
        int lastRow;
        int previous; // the carry before it, or -1
        Sums sums;
    };

    ~Impl()
    {
        if (numbers)
            freelocale(numbers);
    }

    locale_t numbers = nullptr; // the thread's locale with C numbers
    QString fileName;
    ReportOption option;
    int rowsPerSheet;
    bool analitico;
    lxw_workbook *workbook = nullptr;
    std::vector<lxw_worksheet *> sheets;
    QStringList names;
    lxw_worksheet *sheet = nullptr;
    int row = 0; // the next row of the current sheet
    qint64 boxRows = 0;
    Group line, destination, total;
    std::vector<Carry> carries;

    lxw_format *header = nullptr;
    lxw_format *text = nullptr;
    lxw_format *wrappedText = nullptr;
    lxw_format *date = nullptr;
    lxw_format *integer = nullptr;
    lxw_format *kg = nullptr;
    lxw_format *totalText = nullptr;
    lxw_format *totalInteger = nullptr;
    lxw_format *totalKg = nullptr;
    lxw_format *dateTime = nullptr;
    lxw_format *bold = nullptr;

    lxw_col_t lastColumn() const { return analitico ? ColSeqAbate : ColPeso; }

    void check(lxw_error error) const
    {
        if (error == LXW_NO_ERROR)
            return;
        // The file's own failures name the library's step; the system's cause (a full disk)
        // is in errno.
        const int cause = errno;
        const bool fileFailure = error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE
                                 || error == LXW_ERROR_READING_TMPFILE || error == LXW_ERROR_ZIP_FILE_OPERATION
                                 || error == LXW_ERROR_ZIP_FILE_ADD || error == LXW_ERROR_ZIP_CLOSE;
        throw Error(QStringLiteral("Não foi possível gravar a planilha %1: %2")
                        .arg(fileName, fileFailure && cause != 0 ? QString::fromLocal8Bit(std::strerror(cause))
                                                                 : QString::fromUtf8(lxw_strerror(error))));
    }

    void writeText(lxw_col_t col, const QString &value, lxw_format *format)
    {
        if (!value.isEmpty())
            check(worksheet_write_string(sheet, lxw_row_t(row), col, value.toUtf8().constData(), format));
    }
    void writeNumber(lxw_col_t col, double value, lxw_format *format)
    {
        check(worksheet_write_number(sheet, lxw_row_t(row), col, value, format));
    }
    void writeDate(lxw_col_t col, const QDate &value)
    {
        if (value.isValid())
            writeNumber(col, serialDate(value), date);
    }

    void setLevel(uint8_t level)
    {
        if (level == 0)
            return;
        lxw_row_col_options options{};
        options.level = level;
        check(worksheet_set_row_opt(sheet, lxw_row_t(row), LXW_DEF_ROW_HEIGHT, nullptr, &options));
    }

    // The library keeps one temporary file open per sheet until the workbook closes: before a
    // sheet past the process's limit of open files (1,024 is common), the limit is raised as far
    // as the system allows, and where that is not enough the run stops saying so.
    void makeFileRoomForSheet(int sheetCount) const
    {
        constexpr rlim_t kFilesBesideSheets = 64; // the database, the outputs, the libraries
        const rlim_t needed = rlim_t(sheetCount) + kFilesBesideSheets;
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed)
            return;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
            throw Error(QStringLiteral("Não foi possível gravar a planilha %1: as %2 planilhas passam do limite de "
                                       "%3 arquivos abertos do sistema; aumente as linhas por planilha")
                            .arg(fileName)
                            .arg(sheetCount)
                            .arg(qulonglong(limit.rlim_max)));
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 2 * needed : std::min(limit.rlim_max, 2 * needed);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw Error(QStringLiteral("Não foi possível gravar a planilha %1: as %2 planilhas passam do limite de "
                                       "arquivos abertos do processo; aumente as linhas por planilha")
                            .arg(fileName)
                            .arg(sheetCount));
    }

    void newSheet()
    {
        const int index = int(sheets.size());
        makeFileRoomForSheet(index + 1);
        const QString name = index == 0 ? kDataSheet : QStringLiteral("%1 (%2)").arg(kDataSheet).arg(index + 1);
        sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
        if (!sheet)
            throw Error(QStringLiteral("Não foi possível criar a planilha %1 em %2").arg(name, fileName));
        sheets.push_back(sheet);
        names << name;
        row = 0;
        check(worksheet_set_row(sheet, 0, kHeaderHeightPt, nullptr));
        const QStringList titles = sheetColumnTitles(option);
        for (int c = 0; c < titles.size(); ++c)
            writeText(lxw_col_t(c), titles[c], header);
        if (analitico) {
            writeText(ColEtiqueta, QStringLiteral("Etiqueta"), header);
            writeText(ColSeqAbate, QStringLiteral("Seq. Abate"), header);
        }
        worksheet_freeze_panes(sheet, 1, 0);
        // Printed, as the report is: A4 landscape, one page wide, the header row on every page.
        worksheet_set_landscape(sheet);
        worksheet_set_paper(sheet, 9);
        worksheet_fit_to_pages(sheet, 1, 0);
        check(worksheet_repeat_rows(sheet, 0, 0));
        // Widths in characters, each title's words whole on at most two lines beside the
        // autofilter's button, in Calibri and in the wider fonts that stand in for it.
        const double widths[] = {32, 26, 10, 34, 18, 12, 13, 12, 8, 14, 28, 8, 8, 13, 14, 11};
        for (lxw_col_t c = 0; c <= lastColumn(); ++c)
            check(worksheet_set_column(sheet, c, c, widths[c], nullptr));
        row = 1;
        for (Group *g : {&line, &destination, &total})
            g->firstRow = row;
    }

    // Ends the current sheet: the groups that go on carry their sums so far.
    void endSheet()
    {
        const int index = int(sheets.size()) - 1;
        for (Group *g : {&line, &destination, &total}) {
            if (!g->open || g->firstRow > row - 1)
                continue;
            carries.push_back({g->first, g->second, index, g->firstRow, row - 1, g->carried, g->sums});
            g->carried = int(carries.size()) - 1;
        }
        check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(row > 1 ? row - 1 : 1), lastColumn()));
    }

    // Goes on in a new sheet when `rows` more rows would not fit in this one beside the total
    // rows that may follow them (a total stays on the sheet of its group's last row); a summary
    // row and its boxes stay together where a sheet can hold them.
    void makeRoom(int rows)
    {
        if (row + rows <= rowsPerSheet - kTotalRowsInARow || row == 1)
            return;
        endSheet();
        newSheet();
    }

    void open(Group &g, const QVariant &key, const QString &first, const QString &second)
    {
        g.open = true;
        g.key = key;
        g.first = first;
        g.second = second;
        g.firstRow = row;
        g.carried = -1;
        g.sums = {};
    }

    // The group's sum of one column: SUBTOTAL(9, ...) over its rows on this sheet (which skips
    // the totals inside them), plus what it carried from the sheets before. Outer totals skip
    // the cell, as it holds a SUBTOTAL.
    QString subtotal(const Group &g, lxw_col_t col) const
    {
        QString formula = QStringLiteral("=SUBTOTAL(9,%1%2:%1%3)").arg(columnLetter(col)).arg(g.firstRow + 1).arg(row);
        if (g.carried >= 0)
            formula += QStringLiteral("+%1!%2%3").arg(kCarrySheet, carryColumnLetter(col)).arg(g.carried + 2);
        return formula;
    }

    void close(Group &g, uint8_t level)
    {
        if (!g.open)
            return;
        setLevel(level);
        writeText(ColLinha, g.first, totalText);
        writeText(ColDestino, g.second, totalText);
        for (lxw_col_t col : {ColCaixas, ColPecas, ColPeso})
            check(worksheet_write_formula_num(sheet, lxw_row_t(row), col, subtotal(g, col).toUtf8().constData(),
                                              col == ColPeso ? totalKg : totalInteger, g.sums.value(col)));
        ++row;
        g.open = false;
    }

    void closeDestination() { close(destination, kLevelDestination); }
    void closeLine()
    {
        closeDestination();
        close(line, kLevelLine);
    }

    // The sheet "Transporte": one row per group and sheet it goes on past, its sums up to
    // that sheet's end. Written last, as its rows are known then.
    void writeCarries()
    {
        if (carries.empty())
            return;
        lxw_worksheet *ws = workbook_add_worksheet(workbook, kCarrySheet.toUtf8().constData());
        if (!ws)
            throw Error(QStringLiteral("Não foi possível criar a planilha %1 em %2").arg(kCarrySheet, fileName));
        sheet = ws;
        row = 0;
        check(worksheet_set_row(ws, 0, kHeaderHeightPt, nullptr));
        const QString titles[] = {QStringLiteral("Linha"), QStringLiteral("Destino"),
                                  QStringLiteral("Até o fim da planilha"), QStringLiteral("Cx"),
                                  QStringLiteral("Pc"), QStringLiteral("Kg")};
        const double widths[] = {28, 24, 22, 8, 8, 13};
        for (lxw_col_t c = 0; c < 6; ++c) {
            writeText(c, titles[c], header);
            check(worksheet_set_column(ws, c, c, widths[c], nullptr));
        }
        worksheet_freeze_panes(ws, 1, 0);
        for (const Carry &carry : carries) {
            ++row;
            writeText(0, carry.first, totalText);
            writeText(1, carry.second, totalText);
            writeText(2, names[carry.sheet], text);
            for (lxw_col_t col : {ColCaixas, ColPecas, ColPeso}) {
                QString formula = QStringLiteral("=SUBTOTAL(9,'%1'!%2%3:%2%4)")
                                      .arg(names[carry.sheet], columnLetter(col))
                                      .arg(carry.firstRow + 1)
                                      .arg(carry.lastRow + 1);
                if (carry.previous >= 0)
                    formula += QStringLiteral("+%1%2").arg(carryColumnLetter(col)).arg(carry.previous + 2);
                check(worksheet_write_formula_num(ws, lxw_row_t(row), carryColumn(col), formula.toUtf8().constData(),
                                                  col == ColPeso ? totalKg : totalInteger, carry.sums.value(col)));
            }
        }
    }
};

XlsxSheetWriter::XlsxSheetWriter(const QString &fileName, ReportOption option, int rowsPerSheet)
    : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    d->option = option;
    d->rowsPerSheet = qBound(kMinRowsPerSheet, rowsPerSheet, kRowsPerSheet);
    d->analitico = option == ReportOption::Analitico;
    d->numbers = newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(locale_t(nullptr))));
    if (!d->numbers)
        throw Error(QStringLiteral("Não foi possível gravar a planilha %1").arg(fileName));
    const ClassicNumbers classic(d->numbers);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE; // a plant's whole stock passes 4 GB of sheet text before packing
    d->workbook = workbook_new_opt(QFile::encodeName(fileName).constData(), &options);
    if (!d->workbook)
        throw Error(QStringLiteral("Não foi possível gravar a planilha %1").arg(fileName));

    auto format = [this](const char *numberFormat, bool bold) {
        lxw_format *f = workbook_add_format(d->workbook);
        if (numberFormat)
            format_set_num_format(f, numberFormat);
        if (bold)
            format_set_bold(f);
        return f;
    };
    d->header = format(nullptr, true);
    format_set_bottom(d->header, LXW_BORDER_THIN);
    format_set_text_wrap(d->header);
    // The text format keeps a typed-over identifier text as well.
    d->text = format("@", false);
    d->wrappedText = format("@", false);
    format_set_text_wrap(d->wrappedText);
    d->date = format("dd/mm/yyyy", false);
    d->integer = format("#,##0", false);
    d->kg = format("#,##0.000", false);
    d->totalText = format(nullptr, true);
    d->totalInteger = format("#,##0", true);
    d->totalKg = format("#,##0.000", true);
    d->dateTime = format("dd/mm/yyyy hh:mm:ss", false);
    d->bold = format(nullptr, true);
    d->newSheet();
    d->open(d->total, QVariant(), QStringLiteral("Total Geral"), QString());
}

XlsxSheetWriter::~XlsxSheetWriter()
{
    // Unfinished, the file is left as it is (its ReplacingFile removes it).
    if (d->workbook)
        lxw_workbook_free(d->workbook);
    d.reset();
}

QStringList XlsxSheetWriter::dataSheets() const
{
    return d->names;
}

QString XlsxSheetWriter::sheetSpan(const QStringList &sheets, const QString &through)
{
    if (sheets.size() <= 3)
        return sheets.join(QStringLiteral(", "));
    return QStringLiteral("%1 %2 %3").arg(sheets.first(), through, sheets.last());
}

void XlsxSheetWriter::addRow(const SheetRow &r)
{
    Impl &x = *d;
    const ClassicNumbers classic(x.numbers);
    if (!x.line.open || x.line.key != r.linhaKey) {
        x.closeLine();
        x.open(x.line, r.linhaKey, QStringLiteral("Total ") + r.linha, QString());
    }
    if (!x.destination.open || x.destination.key != r.destinoKey) {
        x.closeDestination();
        x.open(x.destination, r.destinoKey, r.linha, QStringLiteral("Total ") + r.destino);
    }
    const int boxes = r.boxes ? int(r.boxes->size()) : 0;
    x.makeRoom(1 + boxes);

    x.setLevel(kLevelRow);
    x.writeText(ColLinha, r.linha, x.text);
    x.writeText(ColDestino, r.destino, x.text);
    x.writeText(ColProduto, r.produto, x.text);
    x.writeText(ColDescricao, r.descricao, x.text);
    x.writeText(ColRastreabilidade, r.rastreabilidade, x.text);
    x.writeDate(ColProducao, r.producao);
    x.writeDate(ColEmbalagem, r.embalagem);
    x.writeDate(ColValidade, r.validade);
    x.writeText(ColSif, r.sif, x.text);
    x.writeText(ColHabilitacao, r.habilitacao, x.text);
    x.writeText(ColCamara, r.camara, x.text);
    x.writeNumber(ColCaixas, r.caixas, x.integer);
    x.writeNumber(ColPecas, r.pecas, x.integer);
    x.writeNumber(ColPeso, r.pesoKg, x.kg);
    ++x.row;
    for (Impl::Group *g : {&x.line, &x.destination, &x.total})
        g->sums.add(r.caixas, r.pecas, r.pesoKg);
    ++m_summaryRows;
    m_boxes += qint64(r.caixas);

    if (!r.boxes)
        return;
    // The boxes are shown, as the printed "Analítico" lists them; their outline level folds
    // them away with one click.
    for (const ResumoPipeline::Caixa &c : *r.boxes) {
        // A row's boxes longer than a sheet go on in the next.
        x.makeRoom(1);
        x.setLevel(kLevelBox);
        x.writeDate(ColProducao, dateOf(c.dataProducao));
        x.writeText(ColEtiqueta, identifierText(c.numero), x.text);
        if (!c.sequenciaAbate.isNull())
            x.writeNumber(ColSeqAbate, c.sequenciaAbate.toDouble(), nullptr);
        ++x.row;
        ++x.boxRows;
    }
}

void XlsxSheetWriter::finish(const SheetRunInfo &info)
{
    Impl &x = *d;
    const ClassicNumbers classic(x.numbers);
    x.closeLine();
    if (m_summaryRows > 0)
        x.close(x.total, kLevelLine);
    x.endSheet();
    x.writeCarries();

    lxw_worksheet *filtros = workbook_add_worksheet(x.workbook, "Filtros");
    if (!filtros)
        throw Error(QStringLiteral("Não foi possível criar a planilha Filtros em %1").arg(x.fileName));
    x.sheet = filtros;
    x.row = 0;
    // The captions whole in bold whatever font stands in for Calibri (about a fifth wider),
    // the values wrapped in a wide column: a row without a height of its own grows to them.
    qsizetype longestCaption = 24;
    for (const auto &filter : info.filters)
        longestCaption = std::max(longestCaption, filter.first.size());
    x.check(worksheet_set_column(filtros, 0, 0, std::ceil(double(longestCaption) * 1.25) + 2, nullptr));
    x.check(worksheet_set_column(filtros, 1, 1, 80, nullptr));
    // Printed with each caption beside its value.
    worksheet_set_landscape(filtros);
    worksheet_set_paper(filtros, 9);
    worksheet_fit_to_pages(filtros, 1, 0);
    x.writeText(0, info.title, x.bold);
    x.row = 2;
    for (const auto &[caption, value] : info.filters) {
        x.writeText(0, caption, x.bold);
        x.writeText(1, value, x.wrappedText);
        ++x.row;
    }
    ++x.row;
    x.writeText(0, QStringLiteral("Usuário:"), x.bold);
    x.writeText(1, info.user, x.text);
    ++x.row;
    x.writeText(0, QStringLiteral("Data e hora do servidor:"), x.bold);
    if (info.serverTime.isValid())
        x.writeNumber(1, serialDateTime(info.serverTime), x.dateTime);
    ++x.row;
    x.writeText(0, QStringLiteral("Linhas do relatório:"), x.bold);
    x.writeNumber(1, double(m_summaryRows), x.integer);
    ++x.row;
    x.writeText(0, QStringLiteral("Caixas:"), x.bold);
    x.writeNumber(1, double(m_boxes), x.integer);
    ++x.row;
    if (x.analitico) {
        x.writeText(0, QStringLiteral("Linhas de caixas:"), x.bold);
        x.writeNumber(1, double(x.boxRows), x.integer);
        ++x.row;
    }
    const QString through = QStringLiteral("a");
    x.writeText(0, QStringLiteral("Planilhas:"), x.bold);
    x.writeText(1, sheetSpan(x.names, through), x.wrappedText);
    ++x.row;
    if (x.names.size() > 1) {
        x.writeText(0, QStringLiteral("Observação:"), x.bold);
        QString note = QStringLiteral("As linhas passam do limite de %1 linhas de uma planilha e continuam em %2.")
                           .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(x.rowsPerSheet),
                                sheetSpan(x.names.mid(1), through));
        if (!x.carries.empty())
            note += QStringLiteral(" Um total que passa de uma planilha soma as suas linhas à sua linha "
                                   "na planilha %1, que leva as somas até o fim de cada planilha.")
                        .arg(kCarrySheet);
        x.writeText(1, note, x.wrappedText);
        ++x.row;
    }

    lxw_workbook *workbook = x.workbook;
    x.workbook = nullptr; // closing frees it, whatever its outcome
    x.check(workbook_close(workbook));
}

} // namespace r200
