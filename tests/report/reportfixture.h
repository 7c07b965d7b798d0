/*
 * Builds the whole report definition in the constructor; a test then adds rows with addItem, may
 * change filterText or showTags, and calls generate. The page header and detail bands run hooks at
 * print time. The detail hook loads the box and tag pipelines with the rows stored for the current
 * item number, so each item's sub-reports show only its own rows. placedTexts and pageLines turn
 * the finished pages into plain text lines that tests can compare.
 */
#pragma once

// A small synthetic report over an in-memory stock list: zones and aisles as groups, one line
// per item, and under it two sub-reports in three columns (the item's boxes, then its tags).

#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pipeline.h"

#include <QDate>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <map>

namespace r200::report::testing {

struct StockFixture
{
    // The column order here must match the value order that addItem passes to appendRow.
    MemoryPipeline items{{"ZONE", "AISLE", "ITEM", "NAME", "QTY", "WEIGHT", "DAY"}};
    MemoryPipeline boxes{{"BOX", "DAY"}};
    MemoryPipeline tags{{"TAG"}};
    // Rows are keyed by item number. The detail hook uses operator[], so an item with no boxes or
    // tags gets an empty vector, and its sub-report gets zero rows.
    std::map<int, std::vector<QVariantList>> boxesByItem;
    std::map<int, std::vector<QVariantList>> tagsByItem;
    // Copied into memFiltro every time the page header prints, so a change made before generate
    // shows on every page.
    QString filterText = QStringLiteral("Todos");
    bool showTags = true;
    // These count how often the header and detail hooks ran, so tests can check how many times
    // each band printed.
    int headerPrints = 0;
    int detailPrints = 0;

    // The pointers below point at elements the constructor adds to report, so tests can adjust
    // them after construction. The hooks capture this, so the fixture must stay at the address
    // where it was constructed.
    Report report;
    Group *zone = nullptr;
    Group *aisle = nullptr;
    SubReport *boxList = nullptr;
    SubReport *tagList = nullptr;
    Label *boxTitle = nullptr;
    Memo *filterMemo = nullptr;

    StockFixture()
    {
        report.documentName = QStringLiteral("Estoque");
        report.paperSizeMm = {210, 297};
        report.marginsMm = {10, 10, 10, 10};
        report.pipeline = &items;

        Band &header = report.pageHeader;
        header.heightMm = 20;
        header.add<Label>("lblTitulo", 0, 0, 190, 8).caption = QStringLiteral("Estoque por Zona");
        header.add<Label>("lblFiltro", 0, 10, 20, 4).caption = QStringLiteral("Filtro:");
        filterMemo = &header.add<Memo>("memFiltro", 22, 10, 60, 4);
        header.add<Line>("linCabecalho", 0, 19, 190, 0);
        header.beforePrint = [this] {
            ++headerPrints;
            filterMemo->text = filterText;
        };

        zone = &report.addGroup(QStringLiteral("ZONE"));
        zone->keepTogether = true;
        zone->header.heightMm = 6;
        zone->header.add<Label>("lblZona", 0, 1, 15, 4).caption = QStringLiteral("Zona");
        zone->header.add<DataField>("dbZona", 16, 1, 60, 4).fieldName = QStringLiteral("ZONE");
        aisle = &report.addGroup(QStringLiteral("AISLE"));
        aisle->header.heightMm = 5;
        aisle->header.add<Label>("lblCorredor", 4, 0.5, 20, 4).caption = QStringLiteral("Corredor");
        aisle->header.add<DataField>("dbCorredor", 25, 0.5, 30, 4).fieldName = QStringLiteral("AISLE");
        // The footers and the summary get the same totals layout. The summary passes no group and
        // no key field, so it gets only a caption and the two Calc fields.
        addTotals(aisle->footer, QStringLiteral("Total corredor"), aisle, QStringLiteral("AISLE"));
        addTotals(zone->footer, QStringLiteral("Total zona"), zone, QStringLiteral("ZONE"));
        addTotals(report.summary, QStringLiteral("Total geral"), nullptr, QString());

        Band &detail = report.detail;
        detail.heightMm = 20;
        detail.dynamicHeight = true;
        detail.add<DataField>("dbItem", 0, 0.5, 10, 3.7).fieldName = QStringLiteral("ITEM");
        detail.add<DataField>("dbNome", 12, 0.5, 60, 3.7).fieldName = QStringLiteral("NAME");
        auto &qty = detail.add<DataField>("dbQtd", 140, 0.5, 20, 3.7);
        qty.fieldName = QStringLiteral("QTY");
        // The format has a positive section and a negative section separated by ';'. blankWhenZero
        // leaves a zero quantity empty instead of printing 0.
        qty.displayFormat = QStringLiteral("#,0;-#,0");
        qty.blankWhenZero = true;
        qty.alignment = Qt::AlignRight;
        auto &weight = detail.add<DataField>("dbPeso", 162, 0.5, 28, 3.7);
        weight.fieldName = QStringLiteral("WEIGHT");
        weight.displayFormat = QStringLiteral("#,0.000;-#,0.000");
        weight.blankWhenZero = true;
        weight.alignment = Qt::AlignRight;
        detail.add<DataField>("dbDia", 100, 0.5, 20, 3.7).fieldName = QStringLiteral("DAY");

        boxList = &detail.add<SubReport>("srCaixas", 0, 5, 190, 10);
        setUpList(boxList->report, &boxes, QStringLiteral("Caixas"), true);
        // The name must match the one setUpList gives the title label when boxesList is true. The
        // static_cast relies on that element being a Label.
        boxTitle = static_cast<Label *>(boxList->report.title.find(QStringLiteral("lblTituloCaixas")));
        tagList = &detail.add<SubReport>("srEtiquetas", 0, 17, 190, 4);
        tagList->shiftRelativeTo = boxList; // 2 mm below the box list
        setUpList(tagList->report, &tags, QStringLiteral("Etiquetas"), false);

        detail.beforePrint = [this] {
            ++detailPrints;
            // Reads the item number from the items pipeline's current row, which is the row this
            // detail band is printing.
            const int item = items.value(QStringLiteral("ITEM")).toInt();
            boxes.setRows(boxesByItem[item]);
            tags.setRows(tagsByItem[item]);
            tagList->visible = showTags;
            // When tags are shown, the box list is titled as holding the boxes without a tag.
            // Otherwise it keeps the plain title.
            boxTitle->caption = showTags ? QStringLiteral("Caixas sem etiqueta") : QStringLiteral("Caixas");
        };

        report.pageFooter.heightMm = 6;
        report.pageFooter.add<Line>("linRodape", 0, 0, 190, 0);
        auto &page = report.pageFooter.add<SystemVariable>("svPagina", 140, 1, 50, 4);
        page.variable = SystemVariable::PageNumberOfCount;
        page.alignment = Qt::AlignRight;
    }

    // Element names are built from the caption, so each band gets its own names. When keyField is
    // empty, no key DataField is added.
    void addTotals(Band &band, const QString &caption, const Group *reset, const QString &keyField)
    {
        band.heightMm = 5;
        band.add<Label>("lbl" + caption, 0, 0.5, 30, 4).caption = caption;
        if (!keyField.isEmpty())
            band.add<DataField>("db" + caption, 32, 0.5, 30, 4).fieldName = keyField;
        auto &qty = band.add<Calc>("calcQtd" + caption, 140, 0.5, 20, 4);
        qty.fieldName = QStringLiteral("QTY");
        // resetGroup ties the running sum to the given group; the summary passes nullptr.
        qty.resetGroup = reset;
        qty.displayFormat = QStringLiteral("#,0;-#,0");
        qty.blankWhenZero = true;
        qty.alignment = Qt::AlignRight;
        qty.font.bold = true;
        auto &weight = band.add<Calc>("calcPeso" + caption, 162, 0.5, 28, 4);
        weight.fieldName = QStringLiteral("WEIGHT");
        weight.resetGroup = reset;
        weight.displayFormat = QStringLiteral("#,0.000;-#,0.000");
        weight.blankWhenZero = true;
        weight.alignment = Qt::AlignRight;
        weight.font.bold = true;
    }

    static void setUpList(ChildReport &child, DataPipeline *pipeline, const QString &title, bool boxesList)
    {
        child.pipeline = pipeline;
        // Three 60 mm columns starting at 0, 63 and 126 leave 3 mm gaps, and the last column ends
        // at 186 mm, inside the 190 mm sub-report.
        child.columnLeftsMm = {0, 63, 126};
        child.columnWidthMm = 60;
        child.title.heightMm = 3.5;
        child.title.add<Label>(boxesList ? "lblTituloCaixas" : "lblTituloEtiquetas", 10, 0, 40, 3.5).caption = title;
        child.columnHeader.heightMm = 3.5;
        child.columnHeader.add<Label>("lblColuna" + title, 3, 0, 25, 3.5).caption =
            boxesList ? QStringLiteral("Caixa") : QStringLiteral("Etiqueta");
        child.detail.heightMm = 3.2;
        auto &key = child.detail.add<DataField>("db" + title, 3, 0, 25, 3.2);
        key.fieldName = boxesList ? QStringLiteral("BOX") : QStringLiteral("TAG");
        // Only the box list has a day column; the tag pipeline has just the TAG field.
        if (boxesList) {
            auto &day = child.detail.add<DataField>("dbDia" + title, 30, 0, 20, 3.2);
            day.fieldName = QStringLiteral("DAY");
            day.displayFormat = QStringLiteral("dd/MM/yyyy");
        }
        child.summary.heightMm = 1;
    }

    // Every item gets the day 2024-03-05. Boxes are numbered item*1000+i+1 and dated from
    // 2024-03-01 onward. For example, item 7 with 2 boxes gets 7001 and 7002, dated 1 and 2 March,
    // and 1 tag gives T7-1. Adding the same item twice appends to its existing boxes and tags.
    void addItem(const QString &zoneName, const QString &aisleName, int item, const QString &name,
                 int qty, double weight, int boxCount = 0, int tagCount = 0)
    {
        items.appendRow({zoneName, aisleName, item, name, qty, weight, QDate(2024, 3, 5)});
        for (int i = 0; i < boxCount; ++i)
            boxesByItem[item].push_back({item * 1000 + i + 1, QDate(2024, 3, 1).addDays(i)});
        for (int i = 0; i < tagCount; ++i)
            tagsByItem[item].push_back({QStringLiteral("T%1-%2").arg(item).arg(i + 1)});
    }

    std::shared_ptr<const FinishedReport> generate()
    {
        ReportGenerator generator(report);
        // A fixed print date and time keeps any date-dependent output the same from run to run.
        generator.setPrintDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        generator.generateAll();
        return generator.pages();
    }
};

struct PlacedText
{
    int page = 0; // from 0
    QString text;
    QRectF boxMm;
};

// Collects only text commands, with their resolved strings and boxes in millimetres, in page
// order.
inline std::vector<PlacedText> placedTexts(const FinishedReport &report)
{
    std::vector<PlacedText> texts;
    for (int p = 0; p < report.pageCount(); ++p) {
        const auto held = report.page(p);
        const Page &page = *held;
        for (const DrawCommand &c : page.commands)
            if (c.kind == DrawKind::Text)
                texts.push_back({p, report.resolvedText(page, c), QRectF(c.xMm, c.yMm, c.widthMm, c.heightMm)});
    }
    return texts;
}

// Texts of one page as lines: texts at the same height joined with " | ", left to right.
inline QStringList pageLines(const FinishedReport &report, int pageIndex)
{
    // The key is the top edge in tenths of a millimetre, rounded. Tops of 10.04 and 10.02 both
    // give 100 and join one line, while 10.06 gives 101 and starts another. QMap iterates its keys
    // in ascending order, so lines run top to bottom.
    QMap<int, QList<std::pair<float, QString>>> byY;
    for (const PlacedText &t : placedTexts(report))
        if (t.page == pageIndex)
            byY[qRound(t.boxMm.top() * 10)].append({float(t.boxMm.left()), t.text});
    QStringList lines;
    for (auto &row : byY) {
        // Orders the texts on one line by their left edge.
        std::sort(row.begin(), row.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList parts;
        for (const auto &part : row)
            parts << part.second;
        lines << parts.join(QStringLiteral(" | "));
    }
    return lines;
}

// Concatenates the lines of all pages in page order, with no marker between pages.
inline QStringList allLines(const FinishedReport &report)
{
    QStringList lines;
    for (int p = 0; p < report.pageCount(); ++p)
        lines += pageLines(report, p);
    return lines;
}

} // namespace r200::report::testing
