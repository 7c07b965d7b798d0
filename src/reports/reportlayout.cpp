// The printed report of the report window: A4 landscape, a page header that echoes every
// filter, three groups (line, destination, product), the detail line with its two box lists
// in three columns, totals, and the page footer. Lengths in mm.

#include "reports/reportlayout.h"

#include "platform/core/formatsettings.h"
#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "reports/codefilters.h"

namespace r200 {

using namespace report;

namespace {

constexpr qreal kFullWidthMm = 284.3; // printable width of A4 landscape with 6.35 mm margins
// The SIF memo of the page header shows at most this many lines; a longer list is cut short
// there and printed whole once, under the first page's header.
constexpr int kSifHeaderLines = 2;
// Positive and negative sections of the display format, split by ';'.
const QString kFormatInteiro = QStringLiteral("#,0;-#,0");
const QString kFormatPeso = QStringLiteral("#,0.000;-#,0.000");
// The chamber's name ends where the boxes' column begins.
constexpr qreal kChamberWidthMm = 232.6 - 195.3;

// The values of a detail line, size 7.
struct DetailColumn
{
    // The element's name in the report, looked up later by name.
    const char *name;
    const char *field;
    qreal leftMm;
    qreal widthMm;
    Qt::AlignmentFlag alignment;
    const char *format;
    bool blankWhenZero;
};
// The first kIdentityColumns entries must stay the identity columns; boxList copies them into each
// list's continued title, and setOptionColumn finds ppDBText6 by name.
constexpr DetailColumn kDetailColumns[] = {
    {"ppDBText1", "CODIGO_PRODUTO", 0.8, 14.0, Qt::AlignRight, "", false},
    {"ppDBText2", "DESCRICAO_PRODUTO", 15.9, 61.1, Qt::AlignLeft, "", false},
    {"ppDBText3", "RASTREABILIDADE", 78.9, 32.8, Qt::AlignHCenter, "", false},
    {"ppDBText4", "DATA_PRODUCAO", 113.2, 16.9, Qt::AlignHCenter, "dd/MM/yyyy", false},
    {"ppDBTextEtiqueta", "DATA_ETIQUETA", 132.3, 16.9, Qt::AlignHCenter, "dd/MM/yyyy", false},
    {"ppDBText5", "DATA_VALIDADE", 150.6, 16.9, Qt::AlignHCenter, "dd/MM/yyyy", false},
    {"ppDBTextSIF", "CODIGO_SIF", 169.1, 6.6, Qt::AlignHCenter, "", false},
    {"ppDBTextHabilitacao", "HABILITACAO", 176.8, 17.5, Qt::AlignHCenter, "", false},
    {"ppDBText6", "DESCRICAO_CAMARA", 195.3, kChamberWidthMm, Qt::AlignLeft, "", false},
    {"ppDBTextCaixas", "CAIXAS", 232.6, 14.3, Qt::AlignRight, "#,0;-#,0", true},
    {"ppDBTextPecas", "QTD_PC", 248.2, 14.3, Qt::AlignRight, "#,0;-#,0", true},
    {"ppDBTextPeso", "PESO", 264.3, 18.5, Qt::AlignRight, "#,0.000;-#,0.000", true},
};
// The columns that tell one summary row from another: all before the quantities.
constexpr size_t kIdentityColumns = 9;
// 232.6 mm, the CAIXAS column's left edge, where the quantities begin.
constexpr qreal kQuantitiesLeftMm = kDetailColumns[kIdentityColumns].leftMm;

FontSpec arial(qreal sizePt, bool bold = false, bool italic = false)
{
    FontSpec f;
    f.family = QStringLiteral("Arial");
    f.sizePt = sizePt;
    f.bold = bold;
    f.italic = italic;
    return f;
}

// Returns the label so that callers can set more of it.
Label &label(Band &band, const QString &name, const QString &caption, qreal leftMm, qreal topMm, qreal widthMm,
             qreal heightMm, const FontSpec &font, Qt::Alignment alignment = Qt::AlignLeft)
{
    Label &l = band.add<Label>(name, leftMm, topMm, widthMm, heightMm);
    l.caption = caption;
    l.font = font;
    l.alignment = alignment;
    return l;
}

// Every detail value is 7 pt; format, alignment and blank-on-zero come from the column's row in
// the table.
DataField &detailValue(Band &band, const QString &name, const DetailColumn &column, qreal topMm, qreal heightMm)
{
    DataField &f = band.add<DataField>(name, column.leftMm, topMm, column.widthMm, heightMm);
    f.fieldName = QLatin1String(column.field);
    f.font = arial(7);
    f.alignment = column.alignment;
    f.displayFormat = QLatin1String(column.format);
    f.blankWhenZero = column.blankWhenZero;
    return f;
}

// A horizontal rule 0.3 mm high.
void line(Band &band, const QString &name, qreal leftMm, qreal topMm, qreal widthMm)
{
    band.add<Line>(name, leftMm, topMm, widthMm, 0.3);
}

// A filter caption of the page header: italic, right-aligned up to the value column.
Label &legenda(Band &band, const QString &name, const QString &caption, qreal topMm, bool rightColumn)
{
    // The caption box is 30 mm wide and ends at the value column: the left column spans -3.8 to
    // 26.2 mm, the right column 108.3 to 138.3 mm.
    const qreal endMm = rightColumn ? 138.3 : 26.2;
    return label(band, name, caption, endMm - 30.0, topMm, 30.0, 3.7, arial(8, false, true), Qt::AlignRight);
}

// A filter value of the page header, set at print time.
Label &valor(Band &band, const QString &name, qreal topMm, bool rightColumn, qreal widthMm)
{
    // Values start just right of their caption (27.0 or 139.2 mm); echoFiltersInPageHeader fills
    // the caption.
    return label(band, name, QString(), rightColumn ? 139.2 : 27.0, topMm, widthMm, 3.7, arial(8));
}

void totals(Band &band, const QString &prefix, qreal topMm, const Group *resetGroup)
{
    // The three sums sit on the same columns as the detail's quantities.
    const struct
    {
        const char *field;
        qreal leftMm;
        qreal widthMm;
        const QString *format;
    } columns[] = {
        {"CAIXAS", 232.6, 14.3, &kFormatInteiro},
        {"QTD_PC", 248.2, 14.3, &kFormatInteiro},
        {"PESO", 264.3, 18.5, &kFormatPeso},
    };
    for (const auto &c : columns) {
        // Element names are the prefix plus the field, so each call needs its own prefix to keep
        // the names distinct.
        Calc &calc = band.add<Calc>(prefix + QLatin1String(c.field), c.leftMm, topMm, c.widthMm, 3.7);
        calc.fieldName = QLatin1String(c.field);
        // Each total restarts with the group given; the report summary passes nullptr.
        calc.resetGroup = resetGroup;
        calc.displayFormat = *c.format;
        calc.blankWhenZero = true;
        calc.font = arial(8, true);
        calc.alignment = Qt::AlignRight;
    }
}

// What a page that goes on with a line (and a destination) prints under its header: one line
// with the line, the destination, and "(continuação)".
void continuedHeader(Band &band, bool withDestination)
{
    band.heightMm = 5.0;
    // The suffix keeps the element names of the line and destination bands apart, since both call
    // this.
    const QString suffix = withDestination ? QStringLiteral("Destino") : QStringLiteral("Linha");
    label(band, QStringLiteral("ppLblLinhaCont") + suffix, QStringLiteral("Linha"), 6.9, 0.5, 9.0, 4.0, arial(9));
    DataField &linha = band.add<DataField>(QStringLiteral("ppDBTextLinhaCont") + suffix, 16.4, 0.5, 100.0, 4.0);
    linha.fieldName = QStringLiteral("DESCRICAO_LINHA");
    linha.font = arial(9, true);
    if (withDestination) {
        // The destination's label and field are added only once, by the destination group, so
        // their names need no suffix.
        label(band, QStringLiteral("ppLblDestinoCont"), QStringLiteral("Destino"), 118.0, 0.5, 12.0, 4.0, arial(9));
        DataField &pais = band.add<DataField>(QStringLiteral("ppDBTextPaisCont"), 131.0, 0.5, 95.0, 4.0);
        pais.fieldName = QStringLiteral("DESCRICAO_PAIS");
        pais.font = arial(9, true);
    }
    label(band, QStringLiteral("ppLblContinuacao") + suffix, QStringLiteral("(continuação)"), 230.2, 0.8, 54.1, 3.7,
          arial(8, false, true), Qt::AlignRight);
    line(band, QStringLiteral("ppLineCont") + suffix, 0, 4.7, kFullWidthMm);
}

// The bands of a box list: title, column header, one box per cell, a gap after the list.
void boxList(ChildReport &child, const QString &titleName, const QString &title, qreal dashLeftMm, qreal sequenceLeftMm,
             qreal columnWidthMm, qreal summaryHeightMm)
{
    child.title.heightMm = 3.2;
    label(child.title, titleName, title, 11.6, 0, 40, 3.2, arial(7, true));
    child.columnHeader.heightMm = 3.2;
    label(child.columnHeader, titleName + QStringLiteral("Producao"), QStringLiteral("Produção"), 3.4, 0, 18, 3.2, arial(7));
    label(child.columnHeader, titleName + QStringLiteral("Etiqueta"), QStringLiteral("Etiqueta"), 24.6, 0, 20, 3.2, arial(7));
    label(child.columnHeader, titleName + QStringLiteral("SeqAbate"), QStringLiteral("Seq. Abate"), sequenceLeftMm, 0, 14, 3.2,
          arial(7));
    child.detail.heightMm = 3.2;
    DataField &producao = child.detail.add<DataField>(titleName + QStringLiteral("DataProducao"), 3.4, 0, 17.5, 3.2);
    producao.fieldName = QStringLiteral("DATA_PRODUCAO");
    producao.displayFormat = QStringLiteral("dd/MM/yyyy");
    producao.font = arial(7);
    // A short dash between the production date and the box number.
    child.detail.add<Line>(titleName + QStringLiteral("Traco"), dashLeftMm, 1.6, 2.1, 0.2);
    DataField &caixa = child.detail.add<DataField>(titleName + QStringLiteral("NumeroCaixa"), 24.6, 0, 22.5, 3.2);
    caixa.fieldName = QStringLiteral("NUMERO_CAIXA");
    caixa.font = arial(7);
    DataField &sequencia = child.detail.add<DataField>(titleName + QStringLiteral("SequenciaAbate"), sequenceLeftMm, 0, 12.2, 3.2);
    sequencia.fieldName = QStringLiteral("SEQUENCIA_ABATE");
    sequencia.font = arial(7);
    sequencia.alignment = Qt::AlignHCenter;
    // On a page that goes on with the list: whose boxes these are, the row's own line with its
    // whole identity (every column but the quantities, where the list's title stands instead).
    child.continuedTitle.heightMm = 3.2;
    // The continued title repeats the first nine detail columns, named with titleName + "Cont" +
    // field.
    for (size_t i = 0; i < kIdentityColumns; ++i) {
        const DetailColumn &column = kDetailColumns[i];
        detailValue(child.continuedTitle, titleName + QStringLiteral("Cont") + QLatin1String(column.field), column, 0, 3.2);
    }
    // The title's label fills from the quantities' edge (232.6 mm) to 282.8 mm, where the
    // quantities would stand.
    label(child.continuedTitle, titleName + QStringLiteral("Continuacao"), title + QStringLiteral(" (continuação)"),
          kQuantitiesLeftMm, 0, 282.8 - kQuantitiesLeftMm, 3.2, arial(7, false, true), Qt::AlignRight);
    child.summary.heightMm = summaryHeightMm;
    child.columnWidthMm = columnWidthMm;
    // Column edges as designed from the paper's left edge, here from the printable area's.
    child.columnLeftsMm = {6.35 - 6.35, 69.85 - 6.35, 139.7 - 6.35};
}

} // namespace

// summaryField gives a group's outline title the current summary row's value of a field when the
// title is asked for.
std::unique_ptr<Report> buildRastreabilidadeLayout(const std::function<QString(const QString &field)> &summaryField)
{
    auto report = std::make_unique<Report>();
    Report &r = *report;
    r.documentName = QStringLiteral("Report");
    // Portrait A4 dimensions with landscape orientation: the page prints 297 × 210.
    r.paperSizeMm = QSizeF(210, 297);
    r.orientation = QPageLayout::Landscape;
    r.marginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);
    // Separators and the date format are taken from the settings current when the layout is built.
    const r200::FormatSettings &fs = r200::FormatSettings::current();
    r.format.decimalSeparator = fs.decimalSeparator;
    r.format.thousandsSeparator = fs.thousandSeparator;
    r.format.shortDateFormat = fs.qtDateFormat();

    // Page header.
    Band &h = r.pageHeader;
    h.heightMm = 79.4;
    h.add<report::Image>(QStringLiteral("ppImage6"), 0.8, 0.8, 46.6, 14.6);
    // The title is left empty here; echoFiltersInPageHeader sets it from the report option.
    label(h, QStringLiteral("ppLblTitulo"), QString(), 100.0, 10.6, 182.8, 6.0, arial(14, true), Qt::AlignRight);
    line(h, QStringLiteral("ppLine1"), 0, 17.2, kFullWidthMm);

    legenda(h, QStringLiteral("ppLblEmpresa"), QStringLiteral("Empresa:"), 18.8, false);
    DataField &empresa = h.add<DataField>(QStringLiteral("ppDBTextEmpresa"), 27.0, 18.8, 120.1, 3.7);
    empresa.fieldName = QStringLiteral("P_EMPRESA");
    empresa.font = arial(8);
    legenda(h, QStringLiteral("ppLblEstoqueEm"), QStringLiteral("Estoque em:"), 18.8, true);
    SystemVariable &estoqueEm = h.add<SystemVariable>(QStringLiteral("ppSysEstoqueEm"), 156.1, 18.8, 43.1, 3.7);
    estoqueEm.variable = SystemVariable::DateTime;
    estoqueEm.displayFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
    estoqueEm.font = arial(8);
    h.add<report::CheckBox>(QStringLiteral("ppCheckDisponivel"), 202.9, 18.8, 3.4, 5.0);
    label(h, QStringLiteral("ppLblDisponivel"), QStringLiteral("Listar Somente Caixas em Câmaras Disponíveis para Venda"), 206.8,
          18.8, 77.5, 3.7, arial(8));
    h.add<report::CheckBox>(QStringLiteral("ppCheckBloqueada"), 202.9, 23.0, 3.4, 5.0);
    label(h, QStringLiteral("ppLblBloqueada"), QStringLiteral("Listar Caixas com Produção \"Bloqueada\""), 206.8, 23.0, 77.5, 3.7,
          arial(8));

    // These names form the ppLbl/ppEco element names that printedFilters looks up by the same
    // strings.
    const struct
    {
        const char *name;
        const char *caption;
        qreal topMm;
    } esquerda[] = {
        {"Almoxarifado", "Almoxarifado:", 22.5}, {"LinhaProduto", "Linha:", 26.2},       {"Camara", "Câmara:", 29.9},
        {"Contrato", "Contrato:", 33.6},        {"Conservacao", "Tipo Conservação:", 37.3}, {"Produto", "Produto:", 41.0},
        {"Pallet", "Pallet:", 44.7},            {"Etiqueta", "Etiqueta:", 48.7},         {"DiasEstoque", "Dias Estoque:", 52.4},
        {"Destino", "Destino:", 56.1},          {"OrdemProducao", "Ordem de Produção:", 60.1},
        {"OrdemVenda", "Ordem de Venda:", 64.0},
    };
    for (const auto &e : esquerda) {
        legenda(h, QStringLiteral("ppLbl") + QLatin1String(e.name), QString::fromUtf8(e.caption), e.topMm, false);
        valor(h, QStringLiteral("ppEco") + QLatin1String(e.name), e.topMm, false, 110.0);
    }
    legenda(h, QStringLiteral("ppLblMixProduto"), QStringLiteral("Mix de Produto:"), 26.2, true);
    valor(h, QStringLiteral("ppEcoMixProduto"), 26.2, true, 60.0);
    legenda(h, QStringLiteral("ppLblDataBase"), QStringLiteral("Data Base:"), 29.9, true);
    valor(h, QStringLiteral("ppEcoDataBase"), 29.9, true, 60.0);
    legenda(h, QStringLiteral("ppLblDataProducao"), QStringLiteral("Data Produção:"), 33.6, true);
    valor(h, QStringLiteral("ppEcoDataProducao"), 33.6, true, 60.0);
    legenda(h, QStringLiteral("ppLblDataAbate"), QStringLiteral("Data Abate:"), 37.3, true);
    valor(h, QStringLiteral("ppEcoDataAbate"), 37.3, true, 60.0);
    legenda(h, QStringLiteral("ppLblSIF"), QStringLiteral("SIF:"), 41.0, true);
    Memo &sif = h.add<Memo>(QStringLiteral("ppMemoSIF"), 139.2, 41.0, 72.8, 4.2);
    sif.font = arial(10);

    // A grey box behind the R200 label placed over it.
    h.add<Shape>(QStringLiteral("ppShapeR200"), 269.9, 64.0, 14.6, 5.0).fillColor = QColor(215, 215, 215);
    label(h, QStringLiteral("ppLblR200"), QStringLiteral("R200"), 269.9, 64.4, 14.6, 4.2, arial(10, true), Qt::AlignHCenter);
    line(h, QStringLiteral("ppLine2"), 0, 68.5, kFullWidthMm);

    label(h, QStringLiteral("ppLblCodigoDe"), QStringLiteral("Código de"), 78.9, 69.1, 32.8, 4.0, arial(9), Qt::AlignHCenter);
    // "Data de" over the production, label and validity date columns, forming two-line headings
    // with the captions below.
    for (const auto &[name, leftMm] : {std::pair{"ppLblDataDe1", 113.2}, {"ppLblDataDe2", 132.3}, {"ppLblDataDe3", 150.6}})
        label(h, QLatin1String(name), QStringLiteral("Data de"), leftMm, 69.1, 16.9, 4.0, arial(9), Qt::AlignHCenter);
    const struct
    {
        const char *name;
        const char *caption;
        qreal leftMm;
        qreal widthMm;
        Qt::Alignment alignment;
    } cabecalhos[] = {
        {"ppLblProduto", "Produto", 0.8, 14.0, Qt::AlignRight},
        {"ppLblDescricao", "Descrição", 15.9, 61.1, Qt::AlignLeft},
        {"ppLblRastreabilidade", "Rastreabilidade", 78.9, 32.8, Qt::AlignHCenter},
        {"ppLblProducao", "Produção", 113.2, 16.9, Qt::AlignHCenter},
        // Centred on its column, in a box 1.6 mm wider: at 9 pt the word is a little wider than
        // the column and would be cut.
        {"ppLblEmbalagem", "Embalagem", 132.3 - 0.8, 16.9 + 1.6, Qt::AlignHCenter},
        {"ppLblValidade", "Validade", 150.6, 16.9, Qt::AlignHCenter},
        {"ppLblSIFColuna", "SIF", 169.1, 6.6, Qt::AlignHCenter},
        {"ppLblHabilitacao", "Habilitação", 176.8, 17.5, Qt::AlignHCenter},
        {"ppLblCamaraSequencia", "Câmara", 195.3, 16.0, Qt::AlignLeft},
        {"ppLblCx", "Cx", 232.6, 14.3, Qt::AlignRight},
        {"ppLblPc", "Pc", 248.2, 14.3, Qt::AlignRight},
        {"ppLblKg", "Kg", 264.3, 18.5, Qt::AlignRight},
    };
    // Every heading stands at 73.8 mm, just above the closing rule at 78.6 mm.
    for (const auto &c : cabecalhos)
        label(h, QLatin1String(c.name), QString::fromUtf8(c.caption), c.leftMm, 73.8, c.widthMm, 4.0, arial(9), c.alignment);
    line(h, QStringLiteral("ppLine3"), 0, 78.6, kFullWidthMm);
    // A long SIF list grows its memo: everything from the R200 box down moves with it.
    for (auto it = h.elements().rbegin(); it != h.elements().rend() && it->get() != &sif; ++it)
        (*it)->shiftRelativeTo = &sif;

    // The whole SIF list, once, when the page header's memo had to cut it short.
    Band &t = r.titleBand;
    // Grows with its memo; echoFiltersInPageHeader makes it visible only when the header's SIF
    // text was cut short.
    t.dynamicHeight = true;
    t.visible = false;
    legenda(t, QStringLiteral("ppLblSIFCompleto"), QStringLiteral("SIF:"), 0.8, false);
    Memo &sifCompleto = t.add<Memo>(QStringLiteral("ppMemoSIFCompleto"), 27.0, 0.8, kFullWidthMm - 27.0, 3.7);
    sifCompleto.font = arial(8);
    sifCompleto.breakable = true; // a list of any length runs on over the first pages

    // Groups: line (kept together), destination, product.
    Group &g1 = r.addGroup(QStringLiteral("SEQUENCIAL_LINHA"));
    // The whole line group is kept together, with its header kept with the next band and its
    // footer with the previous one.
    g1.keepTogether = true;
    g1.outlineTitle = [summaryField] { return summaryField(QStringLiteral("DESCRICAO_LINHA")); };
    g1.header.heightMm = 5.0;
    label(g1.header, QStringLiteral("ppLblLinha"), QStringLiteral("Linha"), 6.9, 0.3, 9.0, 4.2, arial(10));
    DataField &linha = g1.header.add<DataField>(QStringLiteral("ppDBTextLinha"), 16.4, 0.3, 180.7, 4.2);
    linha.fieldName = QStringLiteral("DESCRICAO_LINHA");
    linha.font = arial(10, true);
    line(g1.header, QStringLiteral("ppLineLinha"), 0, 4.8, kFullWidthMm);
    g1.header.keepWithNext = true;
    continuedHeader(g1.continuedHeader, false);
    g1.footer.heightMm = 6.6;
    line(g1.footer, QStringLiteral("ppLineTotalLinha"), 0, 0.3, kFullWidthMm);
    // The line totals restart with each line.
    totals(g1.footer, QStringLiteral("ppTotalLinha"), 1.3, &g1);
    g1.footer.keepWithPrevious = true;

    // The destination group, with its own continued header and totals that restart with each
    // destination.
    Group &g5 = r.addGroup(QStringLiteral("CODIGO_PAIS"));
    g5.outlineTitle = [summaryField] { return summaryField(QStringLiteral("DESCRICAO_PAIS")); };
    g5.header.heightMm = 6.9;
    label(g5.header, QStringLiteral("ppLblDestino"), QStringLiteral("Destino"), 2.4, 1.3, 13.0, 4.2, arial(10));
    DataField &pais = g5.header.add<DataField>(QStringLiteral("ppDBTextPais"), 16.4, 1.3, 180.7, 4.2);
    pais.fieldName = QStringLiteral("DESCRICAO_PAIS");
    pais.font = arial(10, true);
    g5.header.keepWithNext = true;
    continuedHeader(g5.continuedHeader, true);
    g5.footer.heightMm = 6.4;
    line(g5.footer, QStringLiteral("ppLineTotalDestino"), 230.2, 0.3, 54.2);
    totals(g5.footer, QStringLiteral("ppTotalDestino"), 1.3, &g5);
    g5.footer.keepWithPrevious = true;

    // The outline lists lines and their destinations; a product is one line of the page.
    Group &g6 = r.addGroup(QStringLiteral("CODIGO_PRODUTO"));
    // Groups rows by product with no bands built for it here.
    g6.outlined = false;

    // Detail line.
    Band &d = r.detail;
    d.heightMm = 16.4;
    // Grows to fit the box lists that showBoxLists makes visible.
    d.dynamicHeight = true;
    d.keepWithNext = true; // a row is not left at a page foot without the first boxes of its list
    for (const DetailColumn &column : kDetailColumns)
        detailValue(d, QLatin1String(column.name), column, 0.8, 3.7);
    // The first box list sits 6.1 mm down, under the row's values.
    SubReport &ppSRR = d.add<SubReport>(QStringLiteral("ppSRR"), 0, 6.1, kFullWidthMm, 3.7);
    // Dash at 21.7 mm, sequence at 47.9 mm, cells 60.96 mm wide, a 1.06 mm summary gap; the second
    // list uses slightly different values.
    boxList(ppSRR.report, QStringLiteral("ppLblEtiquetasRastreabilidade"), QStringLiteral("Etiquetas"), 21.7, 47.9, 60.96, 1.06);
    SubReport &enderecadas = d.add<SubReport>(QStringLiteral("ppSubReportRastreabilidadeEnderecadas"), 0, 9.8, kFullWidthMm, 3.7);
    boxList(enderecadas.report, QStringLiteral("ppLblEtiquetasEnderecadas"), QStringLiteral("Endereçadas"), 22.2, 48.4, 62.23,
            1.85);
    // The second list moves down as far as the first one grows.
    enderecadas.shiftRelativeTo = &ppSRR;

    // Page footer.
    Band &f = r.pageFooter;
    f.heightMm = 4.8;
    line(f, QStringLiteral("ppLineRodape"), 0, 0.2, kFullWidthMm);
    label(f, QStringLiteral("ppLblFornecedor"), QStringLiteral("Gestão Industrial de Frigoríficos"), 2.4, 0.8, 100, 3.7, arial(8));
    label(f, QStringLiteral("ppLblUsuario"), QStringLiteral("Usuário:"), 120.4, 0.8, 12.5, 3.7, arial(8));
    DataField &usuario = f.add<DataField>(QStringLiteral("ppDBTextUsuario"), 133.2, 0.8, 40, 3.7);
    usuario.fieldName = QStringLiteral("USUARIO");
    usuario.font = arial(8);
    label(f, QStringLiteral("ppLblEmissao"), QStringLiteral("Emissão"), 177.0, 0.8, 12.0, 3.7, arial(8));
    SystemVariable &emissao = f.add<SystemVariable>(QStringLiteral("ppSysEmissao"), 189.5, 0.8, 30, 3.7);
    emissao.variable = SystemVariable::DateTime;
    emissao.displayFormat = QStringLiteral("dd/MM/yyyy hh:mm");
    emissao.font = arial(8);
    // Right-aligned at L279.9 (designed L265.1 W14.8), and wide enough leftwards for the longest
    // page count a report reaches: the count is not known when the text is laid out, so it
    // cannot be cut.
    constexpr qreal kPaginaRightMm = 265.1 + 14.8;
    // Sized for five-digit page counts plus 0.5 mm; the left edge is 279.9 mm minus that width, so
    // the text ends on the right edge.
    const qreal paginaWidthMm = textWidthMm(arial(8), QStringLiteral("Página 99999 de 99999")) + 0.5;
    SystemVariable &pagina = f.add<SystemVariable>(QStringLiteral("ppSysPagina"), kPaginaRightMm - paginaWidthMm, 0.8,
                                                   paginaWidthMm, 3.7);
    pagina.variable = SystemVariable::PageNumberOfCount;
    pagina.font = arial(8);
    pagina.alignment = Qt::AlignRight;

    // Report totals.
    Band &s = r.summary;
    s.heightMm = 4.8;
    line(s, QStringLiteral("ppLineTotal1"), 0, 0, kFullWidthMm);
    // nullptr: the report's totals are never restarted by a group.
    totals(s, QStringLiteral("ppTotalGeral"), 0.6, nullptr);
    line(s, QStringLiteral("ppLineTotal2"), 0, 4.5, kFullWidthMm);
    s.keepWithPrevious = true;
    return report;
}

void echoFiltersInPageHeader(Report &r, const ReportFilters &f)
{
    auto setCaption = [&r](const QString &name, const QString &caption) { r.get<Label>(name).caption = caption; };
    // Throws std::logic_error when the layout has no element of that name.
    auto show = [&r](const QString &name, bool visible) {
        Element *e = r.findElement(name);
        if (!e)
            throw std::logic_error("report element missing: " + name.toStdString());
        e->visible = visible;
    };

    for (const CodeFilterDescriptor &d : codeFilters()) {
        if (d.echoedInHeader)
            setCaption(QStringLiteral("ppEco") + d.suffixName(), f[d.id].text + QStringLiteral(" - ") + f[d.id].description);
    }
    setCaption(QStringLiteral("ppEcoDiasEstoque"), f.diasEstoqueIniText + QStringLiteral(" à ") + f.diasEstoqueFimText);
    // Measured once per list: the header prints on every page.
    Memo &sif = r.get<Memo>(QStringLiteral("ppMemoSIF"));
    Memo &sifCompleto = r.get<Memo>(QStringLiteral("ppMemoSIFCompleto"));
    // The shortened text is measured again only when the list changed or the header memo is still
    // empty; the full memo holds the list last measured.
    if (sifCompleto.text != f.flags.cabecalhoSIF || sif.text.isEmpty()) {
        sif.text = sifHeaderText(f.flags.cabecalhoSIF, sif.font, sif.widthMm);
        sifCompleto.text = f.flags.cabecalhoSIF;
    }
    // The title band, with the whole list, prints only when the header shows a shortened list.
    r.titleBand.visible = sif.text != f.flags.cabecalhoSIF;

    show(QStringLiteral("ppLblMixProduto"), f.mixProduto);
    show(QStringLiteral("ppEcoMixProduto"), f.mixProduto);
    setCaption(QStringLiteral("ppEcoMixProduto"), f.flags.cabecalhoMixProduto);

    const QString dateFormat = r200::FormatSettings::current().qtDateFormat();
    // An invalid date prints as empty text instead of failing.
    auto dateText = [&dateFormat](const QDate &d) { return d.isValid() ? d.toString(dateFormat) : QString(); };
    show(QStringLiteral("ppLblDataBase"), f.dataBase);
    show(QStringLiteral("ppEcoDataBase"), f.dataBase);
    // A null date-time gives an invalid date, so the echo is empty.
    setCaption(QStringLiteral("ppEcoDataBase"), dateText(f.dataBaseValue.date()));

    r.get<report::CheckBox>(QStringLiteral("ppCheckDisponivel")).checked = f.somenteDisponivel;
    r.get<report::CheckBox>(QStringLiteral("ppCheckBloqueada")).checked = f.listarBloqueada;

    show(QStringLiteral("ppLblDataProducao"), f.dataProducao);
    show(QStringLiteral("ppEcoDataProducao"), f.dataProducao);
    setCaption(QStringLiteral("ppEcoDataProducao"), dateText(f.dataProducaoIni) + QStringLiteral(" a ") + dateText(f.dataProducaoFim));
    show(QStringLiteral("ppLblDataAbate"), f.dataAbate);
    show(QStringLiteral("ppEcoDataAbate"), f.dataAbate);
    setCaption(QStringLiteral("ppEcoDataAbate"), dateText(f.dataAbateIni) + QStringLiteral(" a ") + dateText(f.dataAbateFim));

    // The stock timestamp is printed only when no base date is set.
    show(QStringLiteral("ppLblEstoqueEm"), !f.dataBase);
    show(QStringLiteral("ppSysEstoqueEm"), !f.dataBase);

    setCaption(QStringLiteral("ppLblTitulo"), reportTitle(f.opcao));
}

QString sifHeaderText(const QString &sifList, const FontSpec &font, qreal widthMm)
{
    // The limit is the height of two lines of "0" at this font and width, plus 0.01 mm so that a
    // list of exactly two lines still fits.
    const qreal maxHeightMm =
        wrappedTextHeightMm(font, widthMm, QStringList(kSifHeaderLines, QStringLiteral("0")).join(QLatin1Char('\n'))) + 0.01;
    if (wrappedTextHeightMm(font, widthMm, sifList) <= maxHeightMm)
        return sifList;
    // The list is split on ", ", so it must be joined with that separator to be shortened by
    // number.
    const QStringList numbers = sifList.split(QStringLiteral(", "));
    auto shortened = [&numbers](qsizetype shown) -> QString {
        return QStringList(numbers.mid(0, shown)).join(QStringLiteral(", "))
            + QStringLiteral(" … e mais %1 SIF").arg(numbers.size() - shown);
    };
    // The most numbers that fit with the remark about the others.
    qsizetype fits = 0;
    qsizetype tooMany = numbers.size();
    // Binary search: shortened(fits) is the largest count tested to fit and shortened(tooMany) the
    // smallest that did not. E.g. with 10 numbers it tests 5, then 7 or 2, and so on until the two
    // counts are one apart.
    while (tooMany - fits > 1) {
        const qsizetype middle = (fits + tooMany) / 2;
        if (wrappedTextHeightMm(font, widthMm, shortened(middle)) <= maxHeightMm)
            fits = middle;
        else
            tooMany = middle;
    }
    // With fits still 0, only the remark about all the numbers is shown.
    return shortened(fits);
}

QList<std::pair<QString, QString>> printedFilters(Report &r, const ReportFilters &f, const QString &empresa)
{
    // Runs the echo first so that the captions, visibility and check boxes read below are current.
    echoFiltersInPageHeader(r, f);
    // Pairs follow the header's order: company, left column, the two check boxes, right column,
    // SIF.
    QList<std::pair<QString, QString>> printed{{QStringLiteral("Empresa:"), empresa}};
    auto echo = [&r, &printed](const char *name) {
        const QString suffix = QLatin1String(name);
        const Label &value = r.get<Label>(QStringLiteral("ppEco") + suffix);
        // Right-column filters that are turned off stay hidden and are left out of the list.
        if (value.visible)
            printed.append({r.get<Label>(QStringLiteral("ppLbl") + suffix).caption, value.caption});
    };
    for (const char *name : {"Almoxarifado", "LinhaProduto", "Camara", "Contrato", "Conservacao", "Produto", "Pallet",
                             "Etiqueta", "DiasEstoque", "Destino", "OrdemProducao", "OrdemVenda"})
        echo(name);
    for (const auto &[box, caption] : {std::pair{"ppCheckDisponivel", "ppLblDisponivel"}, {"ppCheckBloqueada", "ppLblBloqueada"}})
        printed.append({r.get<Label>(QLatin1String(caption)).caption,
                        r.get<report::CheckBox>(QLatin1String(box)).checked ? QStringLiteral("Sim") : QStringLiteral("Não")});
    for (const char *name : {"MixProduto", "DataBase", "DataProducao", "DataAbate"})
        echo(name);
    // The SIF value is the header memo's text, shortened when the list was too long.
    printed.append({r.get<Label>(QStringLiteral("ppLblSIF")).caption, r.get<Memo>(QStringLiteral("ppMemoSIF")).text});
    return printed;
}

QString reportTitle(ReportOption option)
{
    switch (option) {
    case ReportOption::Analitico:
        return QStringLiteral("Rastreabilidade - Estoque Físico Produto (Analítico)");
    case ReportOption::Sintetico:
        break;
    case ReportOption::SinteticoSeqAbate:
        return QStringLiteral("Rastreabilidade - Estoque Físico Produto (Sintético por Seq. Abate)");
    }
    // Reached by Sintetico through the break, and by any other value of the enum.
    return QStringLiteral("Rastreabilidade - Estoque Físico Produto (Sintético)");
}

void setOptionColumn(Report &r, ReportOption option)
{
    auto &heading = r.get<Label>(QStringLiteral("ppLblCamaraSequencia"));
    auto &column = r.get<DataField>(QStringLiteral("ppDBText6"));
    // The sequence option reuses the chamber's column (ppDBText6), narrowed to the 16 mm heading
    // and centred; the other options restore the chamber's 37.3 mm, left-aligned.
    if (option == ReportOption::SinteticoSeqAbate) {
        heading.caption = QStringLiteral("Seq. Abate");
        column.widthMm = heading.widthMm;
        column.alignment = Qt::AlignHCenter;
    } else {
        heading.caption = QStringLiteral("Câmara");
        column.widthMm = kChamberWidthMm;
        column.alignment = Qt::AlignLeft;
    }
}

void showBoxLists(Report &r, const ReportFilters &f)
{
    // Box lists print only for the analytic option; the addressed list also needs
    // agruparEnderecadas.
    const bool analitico = f.opcao == ReportOption::Analitico;
    const bool agrupar = f.agruparEnderecadas && analitico;
    r.get<SubReport>(QStringLiteral("ppSRR")).visible = analitico;
    r.get<SubReport>(QStringLiteral("ppSubReportRastreabilidadeEnderecadas")).visible = agrupar;
    // With a separate addressed list, the first list holds the non-addressed boxes and is titled
    // to say so.
    const QString titulo = agrupar ? QStringLiteral("Não Endereçadas") : QStringLiteral("Etiquetas");
    r.get<Label>(QStringLiteral("ppLblEtiquetasRastreabilidade")).caption = titulo;
    // This name is titleName + "Continuacao", the continued-title label built by boxList.
    r.get<Label>(QStringLiteral("ppLblEtiquetasRastreabilidadeContinuacao")).caption = titulo + QStringLiteral(" (continuação)");
}

} // namespace r200
