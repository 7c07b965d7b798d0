// Lays out a synthetic report shaped like the stock report's "Analítico" option (see the shape
// in the repository's benchmark notes): A4 landscape, a tall page header, two groups with sums,
// one detail line per master row and under it a three-column list of its children, fed from
// memory. Prints pages, seconds and memory, one "name: value" per line.
//
// The master rows are made one at a time as the engine reads them, as a database cursor
// delivers them: a data set held whole (150 MB at 200,000 rows) would hide what the engine
// itself keeps.
//
// Usage: engine_bench [master rows (20000)] [PDF file (none: the PDF is not written)]

#include "platform/core/processtuning.h"
#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "platform/report/pdfexport.h"
#include "platform/report/pipeline.h"
#include "platform/report/renderer.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <sys/resource.h>

#include <zlib.h>

#include <clocale>
#include <cstdio>

using namespace r200::report;

namespace {

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The content stream of page pageIndex as Qt's PDF writer (QPdfWriter, the report's writer
// before its own) writes it, uncompressed.
QByteArray qtPageContent(const FinishedReport &pages, int pageIndex)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The painter and writer live only inside this block, so both are destroyed and the PDF is
        // finished before buffer.data() is read below.
        QPdfWriter writer(&buffer);
        writer.setPageLayout(pageLayoutFor(pages));
        QPainter painter(&writer);
        // The scale is device pixels per millimetre: at the writer's resolution of 1200 dpi, for
        // example, 1200 / 25.4 ≈ 47.24.
        PageRenderer(pages).paint(painter, pageIndex, writer.resolution() / 25.4);
    }
    // The page's content is the file's largest stream.
    const QByteArray pdf = buffer.data();
    QByteArray largest;
    // Each "stream\n" keyword is tried in turn; the search resumes one byte further on, so every
    // occurrence is visited once.
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
        // The keyword "endstream" followed by a newline also contains "stream\n"; the three
        // preceding bytes "end" mark it, and it is skipped.
        if (at >= 3 && pdf.mid(at - 3, 3) == "end")
            continue;
        // The data starts right after the seven bytes of "stream\n".
        const qsizetype begin = at + 7;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        // Every stream is tried as zlib data. One that is not deflated fails inside the loop and
        // never reaches Z_STREAM_END, so it is not kept.
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            continue;
        QByteArray raw;
        char chunk[65536];
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(pdf.constData() + begin));
        z.avail_in = uInt(end - begin);
        int result = Z_OK;
        // The loop ends on Z_STREAM_END, on Z_BUF_ERROR once input or progress runs out, or on a
        // data error. Only the first case keeps the result.
        while (result == Z_OK) {
            z.next_out = reinterpret_cast<Bytef *>(chunk);
            z.avail_out = sizeof chunk;
            result = inflate(&z, Z_NO_FLUSH);
            raw.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        }
        inflateEnd(&z);
        // Of the streams that inflated completely, the largest wins; with none, an empty array is
        // returned.
        if (result == Z_STREAM_END && raw.size() > largest.size())
            largest = raw;
    }
    return largest;
}

// How many such pages one core compresses a second with zlib at level 6 (the level Qt's
// writer uses): the most any writer that emits pages like Qt's can reach on one core.
double deflatePagesPerSecond(const QByteArray &page)
{
    // A buffer of compressBound bytes is always large enough, so compress2 cannot fail for lack of
    // room.
    std::vector<Bytef> out(compressBound(uLong(page.size())));
    QElapsedTimer clock;
    clock.start();
    int count = 0;
    // The do-while makes at least one call and keeps going for a full second. The rate divides by
    // the time actually elapsed: 4000 calls in 1.002 s gives about 3992.
    do {
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef *>(page.constData()), uLong(page.size()), 6);
        ++count;
    } while (clock.nsecsElapsed() < 1000000000LL);
    return count / (clock.nsecsElapsed() / 1e9);
}

// The master rows, row i made from i when the engine moves to it.
class SyntheticRows : public DataPipeline
{
public:
    // Maps each name to its position in fieldNames. That order must match the order of the values
    // moveTo puts in m_row: sixteen names for sixteen values.
    SyntheticRows(int count, const QStringList &fieldNames) : m_count(count)
    {
        for (int i = 0; i < fieldNames.size(); ++i)
            m_indexByName.insert(fieldNames.at(i), i);
    }

    void first() override { moveTo(0); }
    // Clamped at m_count, so calling next at the end keeps eof true instead of counting past it.
    void next() override { moveTo(qMin(m_index + 1, m_count)); }
    bool eof() const override { return m_index >= m_count; }
    int fieldIndex(const QString &fieldName) const override
    {
        const int column = m_indexByName.value(fieldName, -1);
        // An unknown name stops the program, so a misspelt field in the report definition cannot
        // pass as an empty column.
        if (column < 0)
            qFatal("unknown field %s", qPrintable(fieldName));
        return column;
    }
    // Past the end an invalid QVariant is returned; m_row holds only the current row, never the
    // whole set.
    QVariant valueAt(int fieldIndex) const override { return eof() ? QVariant() : m_row.at(fieldIndex); }

private:
    // Builds the row for index i from i alone. Because line and dest only grow with i, rows arrive
    // already sorted by both group keys.
    void moveTo(int i)
    {
        m_index = i;
        if (eof())
            return;
        static const QDate base(2024, 1, 1);
        // The rows fall into ten equal runs. With 20000 rows, i = 4321 gives 43210 / 20000 = 2.
        // The qint64 keeps i * 10 from overflowing for large counts.
        const int line = int(qint64(i) * 10 / m_count);
        // There are fifty runs, and each line value holds five of them, destinations 0 to 4. With
        // 20000 rows, i = 4321 gives 216050 / 20000 = 10, and 10 % 5 = 0.
        const int dest = int(qint64(i) * 50 / m_count) % 5;
        // BOXES is (i * 7) % 12, the same formula beforePrint uses for the number of child rows.
        // PIECES is four times that and WEIGHT is 18.375 times: i = 5 gives 11, 44 and 202.125.
        m_row = {line, QStringLiteral("Linha %1").arg(line), dest, QStringLiteral("Destino %1").arg(dest),
                 10000 + i % 700, QStringLiteral("Produto sintético %1").arg(i % 700),
                 QStringLiteral("%1.%2").arg(i, 8, 10, QLatin1Char('0')).arg(i % 97),
                 base.addDays(i % 300), base.addDays(i % 300 + 1), base.addDays(i % 300 + 90),
                 1000 + i % 9, QStringLiteral("HAB-%1").arg(i % 4), QStringLiteral("Câmara %1").arg(i % 12),
                 (i * 7) % 12, ((i * 7) % 12) * 4, ((i * 7) % 12) * 18.375};
    }

    int m_count;
    int m_index = 0;
    QHash<QString, int> m_indexByName;
    QVariantList m_row;
};

// Adds an element of type T at a position and size in millimetres, sets its font size in points,
// boldness and alignment, and returns it so the caller can set its caption or field.
template<class T>
T &text(Band &band, const QString &name, qreal left, qreal top, qreal width, qreal height, qreal size,
        bool bold = false, Qt::Alignment alignment = Qt::AlignLeft)
{
    T &element = band.add<T>(name, left, top, width, height);
    element.font.sizePt = size;
    element.font.bold = bold;
    element.alignment = alignment;
    return element;
}

// Adds three bold, right-aligned running totals under the BOXES, PIECES and WEIGHT columns, at the
// same lefts as the detail fields. Each is named prefix plus index, such as "calcLinha0".
// resetGroup is the group whose break restarts them; the summary passes nullptr.
void sums(Band &band, const Group *reset, const QString &prefix)
{
    const char *fields[] = {"BOXES", "PIECES", "WEIGHT"};
    const qreal lefts[] = {232.6, 248.2, 264.3};
    const qreal widths[] = {14.3, 14.3, 18.5};
    for (int i = 0; i < 3; ++i) {
        Calc &calc = text<Calc>(band, prefix + QString::number(i), lefts[i], 1.5, widths[i], 3.7, 8, true, Qt::AlignRight);
        calc.fieldName = QString::fromLatin1(fields[i]);
        calc.resetGroup = reset;
        // Only the weight, the third field, shows three decimals.
        calc.displayFormat = i == 2 ? QStringLiteral("#,0.000;-#,0.000") : QStringLiteral("#,0;-#,0");
        calc.blankWhenZero = true;
    }
}

} // namespace

int main(int argc, char **argv)
{
    r200::tuneProcessForLargeReports(); // as the module does when it loads
    // An offscreen platform lets the benchmark run without a display, but only when the caller has
    // not already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // figures with a decimal point, whatever LANG says
    // toInt yields 0 for text that is not a number, so such an argument means zero master rows.
    const int masters = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const QString pdfFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    // The field order here must match the order of the values in SyntheticRows::moveTo.
    SyntheticRows rows(masters, {"LINE", "LINE_NAME", "DEST", "DEST_NAME", "PRODUCT", "DESCRIPTION", "TRACE",
                                 "DPROD", "DLABEL", "DVALID", "SIF", "HAB", "CHAMBER", "BOXES", "PIECES", "WEIGHT"});
    const QDate base(2024, 1, 1);
    // This pipeline is refilled by detail.beforePrint before every master row, so it never holds
    // more than one master's children.
    MemoryPipeline children({"DPROD", "BOX", "SEQ"});

    Report report;
    report.documentName = QStringLiteral("Report");
    report.orientation = QPageLayout::Landscape;
    report.marginsMm = {6.35, 6.35, 6.35, 6.35};
    report.pipeline = &rows;
    // This is read after the orientation and margins are set. For A4 landscape it is 297 − 2 ×
    // 6.35 = 284.3 mm.
    const qreal fullWidth = report.printableSizeMm().width();

    Band &header = report.pageHeader;
    header.heightMm = 79.4;
    // The logo is drawn in memory at 466 × 146 pixels and placed at 46.6 × 14.6 mm.
    QImage logo(466, 146, QImage::Format_RGB32);
    logo.fill(QColor(30, 90, 160));
    {
        QPainter painter(&logo);
        painter.fillRect(40, 30, 380, 86, Qt::white);
    }
    header.add<Image>("imgLogo", 0.8, 0.8, 46.6, 14.6).image = logo;
    // The labels form two columns of fifteen, at 0 and 139.2 mm, stepping 3.7 mm from 18.8: label
    // 14 sits at 18.8 + 14 × 3.7 = 70.6 mm.
    for (int i = 0; i < 30; ++i) {
        Label &label = text<Label>(header, QStringLiteral("lbl%1").arg(i), i < 15 ? 0 : 139.2,
                                   18.8 + (i % 15) * 3.7, 120, 3.4, 8, false, Qt::AlignLeft);
        label.caption = QStringLiteral("Filtro %1: <Todos>").arg(i);
    }
    for (qreal top : {17.2, 68.5, 78.6})
        header.add<Line>(QStringLiteral("lin%1").arg(top), 0, top, fullWidth, 0);

    Band &footer = report.pageFooter;
    footer.heightMm = 4.8;
    footer.add<Line>("linRodape", 0, 0, fullWidth, 0);
    text<Label>(footer, "lblFornecedor", 2.4, 0.8, 80, 3.4, 8).caption = QStringLiteral("Sistema de gestão industrial");
    text<Label>(footer, "lblUsuario", 120.4, 0.8, 50, 3.4, 8).caption = QStringLiteral("Usuário: BENCH");
    text<SystemVariable>(footer, "svEmissao", 177.0, 0.8, 50, 3.4, 8).displayFormat = QStringLiteral("dd/MM/yyyy hh:mm");
    // The box is widened leftward by 20 mm, to 245.1–279.9 mm, while its right edge stays at 265.1
    // + 14.8.
    text<SystemVariable>(footer, "svPagina", 265.1 - 20, 0.8, 14.8 + 20, 3.4, 8, false, Qt::AlignRight).variable =
        SystemVariable::PageNumberOfCount;

    Group &lineGroup = report.addGroup(QStringLiteral("LINE"));
    lineGroup.keepTogether = true;
    // The lambda reads the row that is current when the engine calls it, not the one current here.
    lineGroup.outlineTitle = [&rows] { return rows.value(QStringLiteral("LINE_NAME")).toString(); };
    lineGroup.header.heightMm = 5.0;
    text<Label>(lineGroup.header, "lblLinha", 6.9, 0.5, 9, 4, 10).caption = QStringLiteral("Linha");
    text<DataField>(lineGroup.header, "dbLinha", 16.4, 0.5, 180.7, 4, 10, true).fieldName = QStringLiteral("LINE_NAME");
    lineGroup.footer.heightMm = 6.6;
    sums(lineGroup.footer, &lineGroup, QStringLiteral("calcLinha"));

    Group &destGroup = report.addGroup(QStringLiteral("DEST"));
    destGroup.header.heightMm = 6.9;
    destGroup.outlineTitle = [&rows] { return rows.value(QStringLiteral("DEST_NAME")).toString(); };
    text<Label>(destGroup.header, "lblDestino", 2.4, 1.5, 12, 4, 10).caption = QStringLiteral("Destino");
    text<DataField>(destGroup.header, "dbDestino", 16.4, 1.5, 180.7, 4, 10, true).fieldName = QStringLiteral("DEST_NAME");
    destGroup.footer.heightMm = 6.4;
    sums(destGroup.footer, &destGroup, QStringLiteral("calcDestino"));

    Band &detail = report.detail;
    detail.heightMm = 3.7;
    // The detail grows to fit the sub-report placed below its own 3.7 mm line.
    detail.dynamicHeight = true;
    struct Column { const char *field; qreal left; qreal width; Qt::Alignment alignment; const char *format; };
    const Column columns[] = {
        {"PRODUCT", 0.8, 14.0, Qt::AlignRight, ""}, {"DESCRIPTION", 15.9, 61.1, Qt::AlignLeft, ""},
        {"TRACE", 78.9, 32.8, Qt::AlignHCenter, ""}, {"DPROD", 113.2, 16.9, Qt::AlignHCenter, ""},
        {"DLABEL", 132.3, 16.9, Qt::AlignHCenter, ""}, {"DVALID", 150.6, 16.9, Qt::AlignHCenter, ""},
        {"SIF", 169.1, 6.6, Qt::AlignHCenter, ""}, {"HAB", 176.8, 17.5, Qt::AlignHCenter, ""},
        {"CHAMBER", 195.3, 41.8, Qt::AlignLeft, ""}, {"BOXES", 232.6, 14.3, Qt::AlignRight, "#,0;-#,0"},
        {"PIECES", 248.2, 14.3, Qt::AlignRight, "#,0;-#,0"}, {"WEIGHT", 264.3, 18.5, Qt::AlignRight, "#,0.000;-#,0.000"},
    };
    for (const Column &column : columns) {
        DataField &field = text<DataField>(detail, QStringLiteral("db%1").arg(column.field), column.left, 0,
                                           column.width, 3.7, 7, false, column.alignment);
        field.fieldName = QString::fromLatin1(column.field);
        field.displayFormat = QString::fromLatin1(column.format);
        // Only the numeric columns, the ones with a format, blank out zeros.
        field.blankWhenZero = !field.displayFormat.isEmpty();
    }
    SubReport &list = detail.add<SubReport>("srEtiquetas", 0, 3.7, fullWidth, 6.4);
    ChildReport &child = list.report;
    child.pipeline = &children;
    // Three columns 60.96 mm wide: 0–60.96, 63.5–124.46 and 133.35–194.31 mm.
    child.columnLeftsMm = {0, 63.5, 133.35};
    child.columnWidthMm = 60.96;
    child.title.heightMm = 3.2;
    text<Label>(child.title, "lblEtiquetas", 11.6, 0, 30, 3.2, 7, true).caption = QStringLiteral("Etiquetas");
    child.columnHeader.heightMm = 3.2;
    text<Label>(child.columnHeader, "lblProducao", 3.4, 0, 20, 3.2, 7).caption = QStringLiteral("Produção");
    text<Label>(child.columnHeader, "lblEtiqueta", 24.6, 0, 20, 3.2, 7).caption = QStringLiteral("Etiqueta");
    text<Label>(child.columnHeader, "lblSeqAbate", 47.9, 0, 14, 3.2, 7).caption = QStringLiteral("Seq. Abate");
    child.detail.heightMm = 3.2;
    DataField &day = text<DataField>(child.detail, "dbProducao", 3.4, 0, 18, 3.2, 7);
    day.fieldName = QStringLiteral("DPROD");
    day.displayFormat = QStringLiteral("dd/MM/yyyy");
    child.detail.add<Line>("linTraco", 21.7, 1.6, 2.1, 0);
    text<DataField>(child.detail, "dbCaixa", 24.6, 0, 22, 3.2, 7).fieldName = QStringLiteral("BOX");
    text<DataField>(child.detail, "dbSeq", 47.9, 0, 12.2, 3.2, 7, false, Qt::AlignHCenter).fieldName = QStringLiteral("SEQ");
    child.summary.heightMm = 1.06;

    // The children of the current master, "fetched" as a query would be reopened.
    int masterIndex = 0;
    // masterIndex counts calls, not the row the engine is on. The children match their master only
    // while this runs exactly once per master row, in order.
    detail.beforePrint = [&] {
        std::vector<QVariantList> boxes;
        // A count of zero, as for masterIndex 0 or 12, leaves the list empty.
        const int count = (masterIndex * 7) % 12;
        boxes.reserve(size_t(count));
        for (int c = 0; c < count; ++c)
            boxes.push_back({base.addDays(masterIndex % 300), qint64(masterIndex) * 100 + c, 1 + (masterIndex + c) % 400});
        children.setRows(std::move(boxes));
        ++masterIndex;
    };

    report.summary.heightMm = 4.8;
    report.summary.add<Line>("linTotal1", 0, 0, fullWidth, 0);
    sums(report.summary, nullptr, QStringLiteral("calcTotal"));
    report.summary.add<Line>("linTotal2", 0, 4.5, fullWidth, 0);

    // The baseline is taken before the generator exists, so pages_rss_mb covers everything laid
    // out.
    const double baseRss = residentMb();
    QElapsedTimer clock;
    clock.start();
    ReportGenerator generator(report);
    // The first page is timed on its own. The clock is not restarted, so layout includes it.
    generator.generateNextPage();
    const double firstPage = clock.nsecsElapsed() / 1e9;
    generator.generateAll();
    const double layout = clock.nsecsElapsed() / 1e9;
    const auto pages = generator.pages();
    const double afterLayoutRss = residentMb();
    // The peak never falls, so it is read here, before the PDF writer can raise it.
    const double layoutPeakRss = peakResidentMb();

    double pdf = 0;
    double pdfCpu = 0;
    // Without a file name pdf stays 0, and the PDF lines below are skipped.
    if (!pdfFile.isEmpty()) {
        clock.restart();
        const double cpuBefore = cpuSeconds();
        writePdf(*pages, pdfFile);
        pdf = clock.nsecsElapsed() / 1e9;
        // This is process CPU time over every thread, so it can exceed the wall time in pdf.
        pdfCpu = cpuSeconds() - cpuBefore;
    }

    std::printf("masters: %d\n", masters);
    std::printf("pages: %d\n", pages->pageCount());
    std::printf("layout_seconds: %.3f\n", layout);
    std::printf("pdf_seconds: %.3f\n", pdf);
    std::printf("first_page_seconds: %.4f\n", firstPage);
    std::printf("peak_rss_mb: %.1f\n", peakResidentMb());
    std::printf("peak_rss_mb_before_pdf: %.1f\n", layoutPeakRss);
    std::printf("pages_rss_mb: %.1f (resident growth while laying out)\n", afterLayoutRss - baseRss);
    std::printf("page_model_mb: %.1f (in memory)\n", pages->approximateBytes() / 1048576.0);
    std::printf("spilled_mb: %.1f (in the temporary file)\n", pages->spilledBytes() / 1048576.0);
    std::printf("pages_per_second_layout: %.0f\n", pages->pageCount() / layout);
    if (pdf > 0) {
        std::printf("pages_per_second_pdf: %.0f\n", pages->pageCount() / pdf);
        std::printf("pdf_mb: %.1f\n", QFile(pdfFile).size() / 1048576.0);
        std::printf("pdf_cpu_ms_per_page: %.3f (all threads)\n", pdfCpu * 1000 / pages->pageCount());
        // Measured in the same run, so that a busy machine weighs on both alike.
        const QByteArray qtPage = qtPageContent(*pages, pages->pageCount() / 2);
        const double bound = deflatePagesPerSecond(qtPage);
        std::printf("qt_page_kb: %.1f (one of Qt's page streams, uncompressed)\n", qtPage.size() / 1024.0);
        std::printf("deflate_bound_pages_per_second: %.0f (one core, zlib level 6, that page)\n", bound);
        // Above 1, the report's writer turns out pages faster than one core can merely compress
        // Qt's version of a page.
        std::printf("pdf_vs_deflate_bound: %.2f\n", pages->pageCount() / pdf / bound);
    }
    return 0;
}
