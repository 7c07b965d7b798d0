#include "reports/sheetxlsx.h"

#include "platform/core/errors.h"

#include <QFile>
#include <QLocale>

#include <xlsxwriter.h>

#include <clocale>
#include <locale.h>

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
    // Where a group's rows lie: one stretch per sheet it is on (rows 0-based, inclusive).
    struct Stretch
    {
        int sheet;
        int first;
        int last;
    };
    struct Group
    {
        bool open = false;
        QVariant key;
        std::vector<Stretch> stretches;
        double caixas = 0;
        double pecas = 0;
        double pesoKg = 0;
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
    int row = 0;              // the next row of the current sheet
    bool afterHidden = false; // the row above is a hidden box
    qint64 boxRows = 0;
    Group line, destination, total;
    QString lineTitle;
    QString destinationTitle;

    lxw_format *header = nullptr;
    lxw_format *text = nullptr;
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
        if (error != LXW_NO_ERROR)
            throw Error(QStringLiteral("Não foi possível gravar a planilha %1: %2")
                            .arg(fileName, QString::fromUtf8(lxw_strerror(error))));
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

    // Options of the row about to be written; the first row after a hidden group carries
    // the group's collapsed mark.
    void startRow(uint8_t level, bool hidden)
    {
        lxw_row_col_options options{};
        options.level = level;
        options.hidden = hidden;
        options.collapsed = afterHidden && !hidden;
        if (level > 0 || options.collapsed)
            check(worksheet_set_row_opt(sheet, lxw_row_t(row), LXW_DEF_ROW_HEIGHT, nullptr, &options));
        afterHidden = hidden;
    }

    void newSheet()
    {
        const int index = int(sheets.size());
        const QString name = index == 0 ? kDataSheet : QStringLiteral("%1 (%2)").arg(kDataSheet).arg(index + 1);
        sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
        if (!sheet)
            throw Error(QStringLiteral("Não foi possível criar a planilha %1 em %2").arg(name, fileName));
        sheets.push_back(sheet);
        names << name;
        row = 0;
        afterHidden = false;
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
        // Widths in characters.
        const double widths[] = {24, 24, 9, 34, 26, 11, 11, 11, 8, 11, 22, 8, 9, 13, 22, 10};
        for (lxw_col_t c = 0; c <= lastColumn(); ++c)
            check(worksheet_set_column(sheet, c, c, widths[c], nullptr));
        row = 1;
        for (Group *g : {&line, &destination, &total}) {
            if (g->open)
                g->stretches.push_back({index, row, row - 1});
        }
    }

    void endSheet()
    {
        for (Group *g : {&line, &destination, &total}) {
            if (g->open)
                g->stretches.back().last = row - 1;
        }
        check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(row > 1 ? row - 1 : 1), lastColumn()));
    }

    // Goes on in a new sheet when `rows` more rows would not fit in this one; a summary row and
    // its boxes stay together where a sheet can hold them.
    void makeRoom(int rows)
    {
        if (row + rows <= rowsPerSheet || row == 1)
            return;
        endSheet();
        newSheet();
    }

    void open(Group &g, const QVariant &key)
    {
        g.open = true;
        g.key = key;
        g.stretches = {{int(sheets.size()) - 1, row, row - 1}};
        g.caixas = g.pecas = g.pesoKg = 0;
    }

    // SUBTOTAL(9, ...) over the group's stretches of one column.
    QString subtotal(const Group &g, lxw_col_t col) const
    {
        QStringList refs;
        const int current = int(sheets.size()) - 1;
        for (const Stretch &s : g.stretches) {
            if (s.last < s.first)
                continue;
            QString ref = QStringLiteral("%1%2:%1%3").arg(columnLetter(col)).arg(s.first + 1).arg(s.last + 1);
            if (s.sheet != current)
                ref = QStringLiteral("'%1'!").arg(names[s.sheet]) + ref;
            refs << ref;
        }
        return QStringLiteral("=SUBTOTAL(9,%1)").arg(refs.isEmpty() ? QStringLiteral("%1%2").arg(columnLetter(col)).arg(row + 1)
                                                                     : refs.join(QLatin1Char(',')));
    }

    void close(Group &g, uint8_t level, const QString &first, const QString &second)
    {
        if (!g.open)
            return;
        makeRoom(1);
        g.stretches.back().last = row - 1;
        startRow(level, false);
        writeText(ColLinha, first, totalText);
        writeText(ColDestino, second, totalText);
        const std::pair<lxw_col_t, double> sums[] = {{ColCaixas, g.caixas}, {ColPecas, g.pecas}, {ColPeso, g.pesoKg}};
        for (const auto &[col, value] : sums)
            check(worksheet_write_formula_num(sheet, lxw_row_t(row), col, subtotal(g, col).toUtf8().constData(),
                                              col == ColPeso ? totalKg : totalInteger, value));
        ++row;
        g.open = false;
    }

    void closeDestination()
    {
        close(destination, kLevelDestination, lineTitle, QStringLiteral("Total ") + destinationTitle);
    }
    void closeLine()
    {
        closeDestination();
        close(line, kLevelLine, QStringLiteral("Total ") + lineTitle, QString());
    }
};

XlsxSheetWriter::XlsxSheetWriter(const QString &fileName, ReportOption option, int rowsPerSheet)
    : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    d->option = option;
    d->rowsPerSheet = qBound(3, rowsPerSheet, kRowsPerSheet);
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
    d->date = format("dd/mm/yyyy", false);
    d->integer = format("#,##0", false);
    d->kg = format("#,##0.000", false);
    d->totalText = format(nullptr, true);
    d->totalInteger = format("#,##0", true);
    d->totalKg = format("#,##0.000", true);
    d->dateTime = format("dd/mm/yyyy hh:mm:ss", false);
    d->bold = format(nullptr, true);
    d->newSheet();
    d->open(d->total, QVariant());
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

void XlsxSheetWriter::addRow(const SheetRow &r)
{
    Impl &x = *d;
    const ClassicNumbers classic(x.numbers);
    if (!x.line.open || x.line.key != r.linhaKey) {
        x.closeLine();
        x.lineTitle = r.linha;
        x.open(x.line, r.linhaKey);
    }
    if (!x.destination.open || x.destination.key != r.destinoKey) {
        x.closeDestination();
        x.destinationTitle = r.destino;
        x.open(x.destination, r.destinoKey);
    }
    const int boxes = r.boxes ? int(r.boxes->size()) : 0;
    x.makeRoom(1 + boxes);

    x.startRow(kLevelRow, false);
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
    for (Impl::Group *g : {&x.line, &x.destination, &x.total}) {
        g->caixas += r.caixas;
        g->pecas += r.pecas;
        g->pesoKg += r.pesoKg;
    }
    ++m_summaryRows;
    m_boxes += qint64(r.caixas);

    if (!r.boxes)
        return;
    for (const ResumoPipeline::Caixa &c : *r.boxes) {
        // A row's boxes longer than a sheet go on in the next.
        x.makeRoom(1);
        x.startRow(kLevelBox, true);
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
        x.close(x.total, kLevelLine, QStringLiteral("Total Geral"), QString());
    x.endSheet();

    lxw_worksheet *filtros = workbook_add_worksheet(x.workbook, "Filtros");
    if (!filtros)
        throw Error(QStringLiteral("Não foi possível criar a planilha Filtros em %1").arg(x.fileName));
    x.sheet = filtros;
    x.row = 0;
    x.check(worksheet_set_column(filtros, 0, 0, 28, nullptr));
    x.check(worksheet_set_column(filtros, 1, 1, 90, nullptr));
    x.writeText(0, info.title, x.bold);
    x.row = 2;
    for (const auto &[caption, value] : info.filters) {
        x.writeText(0, caption, x.bold);
        x.writeText(1, value, x.text);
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
    x.writeText(0, QStringLiteral("Planilhas:"), x.bold);
    x.writeText(1, x.names.join(QStringLiteral(", ")), x.text);
    ++x.row;
    if (x.names.size() > 1) {
        x.writeText(0, QStringLiteral("Observação:"), x.bold);
        x.writeText(1,
                    QStringLiteral("As linhas passam do limite de %1 linhas de uma planilha e continuam em %2.")
                        .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(x.rowsPerSheet),
                             x.names.mid(1).join(QStringLiteral(", "))),
                    x.text);
        ++x.row;
    }

    lxw_workbook *workbook = x.workbook;
    x.workbook = nullptr; // closing frees it, whatever its outcome
    x.check(workbook_close(workbook));
}

} // namespace r200
