#include "platform/report/generator.h"

#include "platform/core/errors.h"
#include "platform/report/definition.h"
#include "platform/report/figures.h"
#include "platform/report/pipeline.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QTextLayout>

#include <algorithm>

namespace r200::report {

namespace {

constexpr qreal Epsilon = 0.001; // in mm: what rounding may add to a sum of heights

// An unbreakable strip of laid-out commands; x from the left edge of the printable area and
// y from the top of the slice, in mm.
struct Slice
{
    qreal heightMm = 0;
    std::vector<DrawCommand> commands;
    QString text;
    int repeatIndex = -1; // slice of Block::repeats printed before this one after a page break
};

// A band as laid out: slices that may go to different pages (a sub-report breaks between its
// rows), and the column headers that a new page repeats.
struct Block
{
    std::vector<Slice> slices;
    std::vector<Slice> repeats;
    bool keepWithNext = false;     // the first slice goes with the slice placed after it
    bool keepWithPrevious = false; // the slice placed before the first one goes with it

    qreal heightMm() const
    {
        qreal height = 0;
        for (const Slice &slice : slices)
            height += slice.heightMm;
        return height;
    }
};

void appendSlice(Slice &target, const Slice &source, qreal yOffsetMm)
{
    const quint32 textBase = quint32(target.text.size());
    target.text += source.text;
    target.commands.reserve(target.commands.size() + source.commands.size());
    for (DrawCommand command : source.commands) {
        command.yMm += float(yOffsetMm);
        if (command.kind == DrawKind::Text)
            command.data += textBase;
        target.commands.push_back(command);
    }
}

// Measures text without a painter, at a fixed high resolution so that what is measured does
// not depend on the screen.
class TextMeasurer
{
public:
    TextMeasurer() : m_device(1, 1, QImage::Format_ARGB32)
    {
        m_device.setDotsPerMeterX(qRound(DotsPerInch / 0.0254));
        m_device.setDotsPerMeterY(qRound(DotsPerInch / 0.0254));
    }

    qreal wrappedHeightMm(const FontSpec &fontSpec, qreal widthMm, int alignment, const QString &text)
    {
        const QFontMetricsF &metrics = *measured(fontSpec).metrics;
        const qreal pxPerMm = DotsPerInch / 25.4;
        const QRectF box = metrics.boundingRect(QRectF(0, 0, widthMm * pxPerMm, 1e7), alignment | Qt::TextWordWrap, text);
        return box.height() / pxPerMm;
    }

    // The lines of a text wrapped at widthMm, and the height of one line in mm.
    std::vector<QString> wrappedLines(const FontSpec &fontSpec, qreal widthMm, const QString &text, qreal &lineHeightMm)
    {
        const qreal pxPerMm = DotsPerInch / 25.4;
        lineHeightMm = measured(fontSpec).metrics->height() / pxPerMm;
        std::vector<QString> lines;
        QTextLayout layout(text, fontSpec.toFont(fontSpec.sizePt), &m_device);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthMm * pxPerMm);
            lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines;
    }

    qreal widthMm(const FontSpec &fontSpec, const QString &text)
    {
        return measured(fontSpec).advance(text) * 25.4 / DotsPerInch;
    }

    // The text as it fits on one line of widthMm, shortened with "…" when it does not.
    QString elided(const FontSpec &fontSpec, qreal widthMm, const QString &text)
    {
        MeasuredFont &font = measured(fontSpec);
        const qreal widthPx = widthMm * DotsPerInch / 25.4;
        if (font.advance(text) <= widthPx)
            return text;
        const std::pair<qreal, QString> key(widthPx, text);
        const auto found = font.elisions.constFind(key);
        if (found != font.elisions.cend())
            return *found;
        if (font.elisions.size() >= RememberedAdvances)
            font.elisions.clear();
        return *font.elisions.insert(key, font.metrics->elidedText(text, Qt::ElideRight, widthPx));
    }

private:
    // A font's metrics, made once: making them again at every change of font costs more than
    // measuring.
    struct MeasuredFont
    {
        FontSpec named; // as the report names it
        std::unique_ptr<QFontMetricsF> metrics;
        std::optional<FigureAdvances> figures;
        // Advances of the other texts measured, which repeat (descriptions, captions); let go
        // when there are too many, as the texts of a report's pages come and go.
        QHash<QString, qreal> advances;
        // The same for texts too long for their width, by width: what is left of them.
        QHash<std::pair<qreal, QString>, QString> elisions;

        qreal advance(const QString &text)
        {
            if (!figures)
                figures.emplace(*metrics);
            if (const std::optional<qreal> sum = figures->advance(text))
                return *sum;
            const auto found = advances.constFind(text);
            if (found != advances.cend())
                return *found;
            if (advances.size() >= RememberedAdvances)
                advances.clear();
            const qreal measuredAdvance = metrics->horizontalAdvance(text);
            advances.insert(text, measuredAdvance);
            return measuredAdvance;
        }
    };
    static constexpr qsizetype RememberedAdvances = 50000;

    MeasuredFont &measured(const FontSpec &wanted)
    {
        if (m_last && m_last->named == wanted)
            return *m_last;
        for (const std::unique_ptr<MeasuredFont> &font : m_fonts) {
            if (font->named == wanted) {
                m_last = font.get();
                return *font;
            }
        }
        auto font = std::make_unique<MeasuredFont>();
        font->named = wanted;
        font->metrics = std::make_unique<QFontMetricsF>(wanted.toFont(wanted.sizePt), &m_device);
        m_last = font.get();
        m_fonts.push_back(std::move(font));
        return *m_last;
    }

    static constexpr qreal DotsPerInch = 1200;
    QImage m_device;
    std::vector<std::unique_ptr<MeasuredFont>> m_fonts;
    MeasuredFont *m_last = nullptr;
};

const QLocale &brazilianLocale()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

} // namespace

class LayoutEngine
{
public:
    explicit LayoutEngine(Report &report) : m_report(report) {}

    bool generateNextPage();
    bool step();

    Report &m_report;
    std::shared_ptr<FinishedReport> m_out = std::make_shared<FinishedReport>();
    std::function<void(int)> m_pageFinished;
    QDateTime m_printDateTime;
    bool m_started = false;
    bool m_done = false;
    int m_finishedPages = 0;

private:
    // Where a band reads its fields: a pipeline, and for group footers and the summary the
    // record before the break (the pipeline has already moved on).
    struct Context
    {
        DataPipeline *pipeline = nullptr;
        bool previousRecord = false;
    };

    // What one record prints, in order, and how many groups are open while each part prints
    // (the groups whose continued headers a new page shows).
    struct Part
    {
        const Block *block = nullptr;
        int openGroups = 0;
        int groupLevel = 0; // a group header's group, from 1 for the outermost; else 0
        int outlineLevel = 0; // a group header's level in the outline (from 1), 0 for none
        QString outlineTitle;
    };

    void begin();
    void processRecord();
    void finish();
    void startPage();
    void finishPage();
    void newPage();
    // Where the page header and footer read their fields: the record being placed. Once the
    // first record is laid out, the pipeline has moved on before its bands are placed.
    Context pageContext() const { return Context{m_report.pipeline, m_anyRecord}; }

    Block layoutBand(Band &band, const Context &context);
    qreal layoutElements(const Band &band, Slice &slice, qreal xOffsetMm, qreal yOffsetMm,
                         const Context &context);
    // Appends the slices of a sub-report to the block; the first slice starts gapMm lower.
    // Returns false (and appends nothing) when it does not print. `parent` is where the band
    // that holds it reads its fields (the continued title reads them too).
    bool layoutSubReport(SubReport &subReport, Block &block, qreal gapMm, const Context &parent);
    void layoutChildBand(Band &band, Slice &slice, qreal xOffsetMm, const Context &context,
                         qreal &heightMm);

    void put(const Slice &slice);
    // Places a block, breaking pages between its slices; returns the page and y (mm from the
    // top of the printable area) of its top.
    std::pair<int, qreal> placeBlock(const Block &block);
    // Places the parts of a record, keeping together the slices that keep with each other,
    // and adds the outline nodes of its group headers.
    void placeParts(const std::vector<Part> &parts);
    // Prints the continued header of the innermost open group that has one, under the page
    // header.
    void putContinuedHeaders();

    QVariant fieldValue(const QString &fieldName, DataPipeline *own, const Context &context) const;
    // A field read from a pipeline by position, the position found by name the first time the
    // pipeline is asked for that name. The table is found by the name string's address (an
    // element asks with its own string, record after record: no text to hash), and an entry
    // holds the name it was found for: a handler that points an element at another field at
    // print time changes the name, and the position is found again.
    QVariant valueOf(const DataPipeline &pipeline, const QString &fieldName) const;
    // Lays a text element's text out in its box: cut to the box's width, or wrapped with the
    // box made as tall as its lines (a text that grew is added to `grown`). Returns the height.
    qreal placeText(Slice &slice, const TextElement &element, qreal x, qreal y, const QString &text,
                    std::vector<std::pair<const Element *, qreal>> &grown, quint8 flags = 0);
    void emitText(Slice &slice, const TextElement &element, qreal x, qreal y, qreal height,
                  const QString &text, quint8 flags = 0);
    quint16 fontIndex(const FontSpec &fontSpec);
    quint32 imageIndex(const QImage &image);

    std::vector<Calc *> m_calcs;
    struct FieldPosition
    {
        QString name;
        int position = 0;
        bool known = false;
    };
    // (pipeline, address of the name asked with) to the name and its position
    mutable QHash<QPair<const DataPipeline *, const QString *>, FieldPosition> m_fieldPositions;
    QStringList m_snapshotFields;
    std::vector<QVariant> m_snapshot;
    std::vector<QVariant> m_previousKeys;
    bool m_anyRecord = false;

    int m_openGroups = 0; // groups, from the outermost, whose records go on at a page break

    qreal m_yMm = 0;         // cursor, from the top of the printable area
    qreal m_bodyTopMm = 0;   // under the page header
    qreal m_bodyLimitMm = 0; // above the page footer
    bool m_pageOpen = false;
    Page m_page;         // the page being filled; the report gets it when it is finished
    int m_pageCount = 0; // pages started, the one being filled included

    QHash<qint64, quint32> m_imageByCacheKey;
    QHash<size_t, quint32> m_imageByContent;
    TextMeasurer m_measurer;
};

QVariant LayoutEngine::fieldValue(const QString &fieldName, DataPipeline *own,
                                  const Context &context) const
{
    if (own)
        return valueOf(*own, fieldName);
    if (context.previousRecord) {
        const int index = int(m_snapshotFields.indexOf(fieldName));
        if (index >= 0)
            return m_snapshot[size_t(index)];
    }
    if (!context.pipeline)
        throw Error(QStringLiteral("Relatório sem fonte de dados para o campo %1").arg(fieldName));
    return valueOf(*context.pipeline, fieldName);
}

QVariant LayoutEngine::valueOf(const DataPipeline &pipeline, const QString &fieldName) const
{
    FieldPosition &entry = m_fieldPositions[qMakePair(&pipeline, &fieldName)];
    if (!entry.known || entry.name != fieldName) {
        entry.position = pipeline.fieldIndex(fieldName);
        entry.name = fieldName;
        entry.known = true;
    }
    return pipeline.valueAt(entry.position);
}

quint16 LayoutEngine::fontIndex(const FontSpec &fontSpec)
{
    auto &fonts = m_out->fonts;
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == fontSpec)
            return quint16(i);
    fonts.push_back(fontSpec);
    return quint16(fonts.size() - 1);
}

quint32 LayoutEngine::imageIndex(const QImage &image)
{
    // A handler that loads the same picture for every page makes a new QImage each time:
    // compare contents, so that the report keeps one copy.
    auto byKey = m_imageByCacheKey.constFind(image.cacheKey());
    if (byKey != m_imageByCacheKey.constEnd())
        return *byKey;
    const size_t contentHash =
        qHashMulti(0, image.width(), image.height(), int(image.format()),
                   QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    quint32 index;
    auto byContent = m_imageByContent.constFind(contentHash);
    if (byContent != m_imageByContent.constEnd() && m_out->images[*byContent] == image) {
        index = *byContent;
    } else {
        m_out->images.push_back(image);
        index = quint32(m_out->images.size() - 1);
        m_imageByContent.insert(contentHash, index);
    }
    m_imageByCacheKey.insert(image.cacheKey(), index);
    return index;
}

void LayoutEngine::emitText(Slice &slice, const TextElement &element, qreal x, qreal y,
                            qreal height, const QString &text, quint8 flags)
{
    if (text.isEmpty() && !(flags & DrawCommand::AppendPageCount))
        return;
    DrawCommand command;
    command.kind = DrawKind::Text;
    command.xMm = float(x);
    command.yMm = float(y);
    command.widthMm = float(element.widthMm);
    command.heightMm = float(height);
    command.color = element.color.rgba();
    command.fontIndex = fontIndex(element.font);
    command.alignment = quint16(element.alignment);
    command.flags = flags;
    command.data = quint32(slice.text.size());
    // The page count is not known yet: the box of such a text is made wide enough for any.
    if (element.overflow == TextElement::Overflow::Cut && !(flags & (DrawCommand::WordWrap | DrawCommand::AppendPageCount))) {
        const QString shortened = m_measurer.elided(element.font, element.widthMm, text);
        command.textLength = quint16(qMin<qsizetype>(shortened.size(), 0xffff));
        slice.text += shortened;
    } else {
        command.textLength = quint16(qMin<qsizetype>(text.size(), 0xffff));
        slice.text += text;
    }
    slice.commands.push_back(command);
}

qreal LayoutEngine::placeText(Slice &slice, const TextElement &element, qreal x, qreal y, const QString &text,
                              std::vector<std::pair<const Element *, qreal>> &grown, quint8 flags)
{
    qreal height = element.heightMm;
    if (element.overflow == TextElement::Overflow::Wrap) {
        height = qMax(height, m_measurer.wrappedHeightMm(element.font, element.widthMm, int(element.alignment), text));
        if (height > element.heightMm)
            grown.emplace_back(&element, height - element.heightMm);
        flags |= DrawCommand::WordWrap;
    }
    emitText(slice, element, x, y, height, text, flags);
    return height;
}

qreal LayoutEngine::layoutElements(const Band &band, Slice &slice, qreal xOffsetMm, qreal yOffsetMm,
                                   const Context &context)
{
    qreal bottomMm = yOffsetMm;
    std::vector<std::pair<const Element *, qreal>> grown; // wrapped texts that grew, and by how much
    for (const auto &owned : band.elements()) {
        Element &element = *owned;
        if (!element.visible || element.kind() == ElementKind::SubReport
            || (element.kind() == ElementKind::Memo && static_cast<const Memo &>(element).breakable))
            continue;
        qreal shiftMm = 0;
        if (element.shiftRelativeTo)
            for (const auto &[memo, growthMm] : grown)
                if (memo == element.shiftRelativeTo)
                    shiftMm = growthMm;
        const qreal x = xOffsetMm + element.leftMm;
        const qreal y = yOffsetMm + element.topMm + shiftMm;
        qreal height = element.heightMm;
        switch (element.kind()) {
        case ElementKind::Label: {
            const auto &label = static_cast<const Label &>(element);
            height = placeText(slice, label, x, y, label.caption, grown);
            break;
        }
        case ElementKind::DataField: {
            const auto &field = static_cast<const DataField &>(element);
            const QVariant value = fieldValue(field.fieldName, field.pipeline, context);
            height = placeText(slice, field, x, y,
                               formatValue(value, field.displayFormat, field.blankWhenZero, m_report.format), grown);
            break;
        }
        case ElementKind::SystemVariable: {
            const auto &variable = static_cast<const SystemVariable &>(element);
            const int pageNumber = m_pageCount;
            switch (variable.variable) {
            case SystemVariable::DateTime:
                height = placeText(slice, variable, x, y, brazilianLocale().toString(m_printDateTime, variable.displayFormat),
                                   grown);
                break;
            case SystemVariable::PageNumber:
                height = placeText(slice, variable, x, y, QString::number(pageNumber), grown);
                break;
            case SystemVariable::PageNumberOfCount:
                height = placeText(slice, variable, x, y, QStringLiteral("Página %1 de ").arg(pageNumber), grown,
                                   DrawCommand::AppendPageCount);
                break;
            }
            break;
        }
        case ElementKind::Calc: {
            const auto &calc = static_cast<const Calc &>(element);
            height = placeText(slice, calc, x, y,
                               calc.blankWhenZero && calc.value() == 0
                                   ? QString()
                                   : formatNumber(calc.value(), calc.displayFormat, m_report.format),
                               grown);
            break;
        }
        case ElementKind::Memo: {
            const auto &memo = static_cast<const Memo &>(element);
            const QString text = memo.fieldName.isEmpty()
                ? memo.text
                : fieldValue(memo.fieldName, nullptr, context).toString();
            height = placeText(slice, memo, x, y, text, grown);
            break;
        }
        case ElementKind::Line: {
            const auto &line = static_cast<const Line &>(element);
            DrawCommand command;
            command.kind = DrawKind::Line;
            command.xMm = float(x);
            command.yMm = float(y);
            if (line.orientation == Qt::Horizontal)
                command.widthMm = float(line.widthMm);
            else
                command.heightMm = float(line.heightMm);
            command.color = line.color.rgba();
            command.data = quint32(qRound(line.penWidthMm * 1000));
            slice.commands.push_back(command);
            height = qMax(height, line.penWidthMm);
            break;
        }
        case ElementKind::Shape: {
            const auto &shape = static_cast<const Shape &>(element);
            DrawCommand command;
            command.kind = DrawKind::Rect;
            command.xMm = float(x);
            command.yMm = float(y);
            command.widthMm = float(shape.widthMm);
            command.heightMm = float(shape.heightMm);
            command.color = shape.fillColor.rgba();
            slice.commands.push_back(command);
            break;
        }
        case ElementKind::Image: {
            const auto &image = static_cast<const Image &>(element);
            if (image.image.isNull())
                break;
            DrawCommand command;
            command.kind = DrawKind::Image;
            command.xMm = float(x);
            command.yMm = float(y);
            command.widthMm = float(image.widthMm);
            command.heightMm = float(image.heightMm);
            command.data = imageIndex(image.image);
            slice.commands.push_back(command);
            break;
        }
        case ElementKind::CheckBox: {
            const auto &box = static_cast<const CheckBox &>(element);
            DrawCommand command;
            command.kind = DrawKind::CheckBox;
            command.xMm = float(x);
            command.yMm = float(y);
            command.widthMm = float(box.widthMm);
            command.heightMm = float(box.heightMm);
            command.color = box.color.rgba();
            command.flags = box.checked ? DrawCommand::Checked : 0;
            slice.commands.push_back(command);
            break;
        }
        case ElementKind::SubReport:
            break;
        }
        bottomMm = qMax(bottomMm, y + height);
    }
    return bottomMm;
}

void LayoutEngine::layoutChildBand(Band &band, Slice &slice, qreal xOffsetMm,
                                   const Context &context, qreal &heightMm)
{
    if (band.beforePrint)
        band.beforePrint();
    if (!band.visible)
        return;
    const qreal bottom = layoutElements(band, slice, xOffsetMm, 0, context);
    heightMm = qMax(heightMm, band.dynamicHeight ? bottom : qMax(band.heightMm, bottom));
}

bool LayoutEngine::layoutSubReport(SubReport &subReport, Block &block, qreal gapMm, const Context &parent)
{
    ChildReport &child = subReport.report;
    if (!child.pipeline)
        throw Error(QStringLiteral("Sub-relatório %1 sem fonte de dados").arg(subReport.name));
    DataPipeline &pipeline = *child.pipeline;
    pipeline.first();
    if (pipeline.eof() && !child.printWhenEmpty)
        return false;

    const Context context{&pipeline, false};
    std::vector<qreal> lefts = child.columnLeftsMm;
    if (lefts.empty())
        lefts.push_back(subReport.leftMm);
    const size_t columns = lefts.size();

    Slice title;
    qreal titleHeight = 0;
    layoutChildBand(child.title, title, subReport.leftMm, context, titleHeight);

    // Rows of cells, one record per cell, left to right.
    std::vector<Slice> rows;
    size_t usedColumns = 0;
    while (!pipeline.eof()) {
        Slice row;
        qreal rowHeight = 0;
        for (size_t column = 0; column < columns && !pipeline.eof(); ++column) {
            layoutChildBand(child.detail, row, lefts[column], context, rowHeight);
            usedColumns = qMax(usedColumns, column + 1);
            pipeline.next();
        }
        row.heightMm = rowHeight;
        rows.push_back(std::move(row));
    }

    Slice header;
    qreal headerHeight = 0;
    if (usedColumns > 0) {
        if (child.columnHeader.beforePrint)
            child.columnHeader.beforePrint();
        if (child.columnHeader.visible) {
            for (size_t column = 0; column < usedColumns; ++column) {
                layoutElements(child.columnHeader, header, lefts[column], 0, context);
                headerHeight = qMax(headerHeight, child.columnHeader.heightMm);
            }
        }
    }
    header.heightMm = headerHeight;

    // What a new page repeats: the continued title, then the column header (before a row),
    // or the continued title alone (before the list's title, when the list starts on a new
    // page after the band's line or an earlier list).
    Slice continued;
    if (usedColumns > 0 && !child.continuedTitle.elements().empty()) {
        qreal continuedHeight = 0;
        layoutChildBand(child.continuedTitle, continued, subReport.leftMm, parent, continuedHeight);
        continued.heightMm = continuedHeight;
    }
    Slice repeat = continued;
    appendSlice(repeat, header, repeat.heightMm);
    repeat.heightMm += headerHeight;

    // The title, the column header and the first row stay together.
    Slice first;
    appendSlice(first, title, gapMm);
    appendSlice(first, header, gapMm + titleHeight);
    first.heightMm = gapMm + titleHeight + headerHeight;
    if (continued.heightMm > 0) {
        block.repeats.push_back(std::move(continued));
        first.repeatIndex = int(block.repeats.size() - 1);
    }
    int repeatIndex = -1;
    if (repeat.heightMm > 0) {
        block.repeats.push_back(std::move(repeat));
        repeatIndex = int(block.repeats.size() - 1);
    }
    if (!rows.empty()) {
        appendSlice(first, rows.front(), first.heightMm);
        first.heightMm += rows.front().heightMm;
    }
    block.slices.push_back(std::move(first));
    for (size_t i = 1; i < rows.size(); ++i) {
        rows[i].repeatIndex = repeatIndex;
        block.slices.push_back(std::move(rows[i]));
    }

    Slice summary;
    qreal summaryHeight = 0;
    layoutChildBand(child.summary, summary, subReport.leftMm, context, summaryHeight);
    summary.heightMm = summaryHeight;
    if (summaryHeight > 0 || !summary.commands.empty())
        block.slices.push_back(std::move(summary));
    return true;
}

Block LayoutEngine::layoutBand(Band &band, const Context &context)
{
    Block block;
    if (band.beforePrint)
        band.beforePrint();
    if (!band.visible)
        return block;
    block.keepWithNext = band.keepWithNext;
    block.keepWithPrevious = band.keepWithPrevious;

    Slice main;
    const qreal mainBottom = layoutElements(band, main, 0, 0, context);

    for (const auto &element : band.elements()) {
        if (element->kind() != ElementKind::Memo || !element->visible)
            continue;
        const auto &memo = static_cast<const Memo &>(*element);
        if (!memo.breakable)
            continue;
        // One slice per line, the first one with the band's other elements.
        const QString text = memo.fieldName.isEmpty() ? memo.text : fieldValue(memo.fieldName, nullptr, context).toString();
        qreal lineHeightMm = 0;
        const std::vector<QString> lines = m_measurer.wrappedLines(memo.font, memo.widthMm, text, lineHeightMm);
        for (size_t i = 0; i < lines.size(); ++i) {
            Slice line;
            const qreal topMm = i == 0 ? memo.topMm : 0;
            emitText(line, memo, memo.leftMm, topMm, lineHeightMm, lines[i]);
            if (i == 0) {
                appendSlice(main, line, 0);
                main.heightMm = qMax(mainBottom, topMm + lineHeightMm);
                block.slices.push_back(std::move(main));
            } else {
                line.heightMm = lineHeightMm;
                block.slices.push_back(std::move(line));
            }
        }
        if (!lines.empty()) {
            if (!band.dynamicHeight && block.heightMm() < band.heightMm)
                block.slices.back().heightMm += band.heightMm - block.heightMm();
            return block;
        }
    }

    std::vector<SubReport *> pending;
    for (const auto &element : band.elements())
        if (element->kind() == ElementKind::SubReport)
            pending.push_back(static_cast<SubReport *>(element.get()));

    if (pending.empty()) {
        main.heightMm = band.dynamicHeight ? mainBottom : qMax(band.heightMm, mainBottom);
        block.slices.push_back(std::move(main));
        return block;
    }

    main.heightMm = mainBottom;
    block.slices.push_back(std::move(main));
    qreal cursor = mainBottom;

    // Sub-reports in dependency order: one that follows another comes after it.
    struct Placed { qreal topMm; qreal endMm; bool printed; };
    QHash<const SubReport *, Placed> placed;
    while (!pending.empty()) {
        auto ready = std::find_if(pending.begin(), pending.end(), [&](SubReport *sub) {
            return !sub->shiftRelativeTo || placed.contains(sub->shiftRelativeTo)
                || std::find(pending.begin(), pending.end(), sub->shiftRelativeTo) == pending.end();
        });
        if (ready == pending.end())
            ready = pending.begin(); // a cycle of sub-reports: break it anywhere
        SubReport &sub = **ready;
        pending.erase(ready);

        qreal top = sub.topMm;
        if (sub.shiftRelativeTo && placed.contains(sub.shiftRelativeTo)) {
            const Placed anchor = placed.value(sub.shiftRelativeTo);
            const SubReport &other = *sub.shiftRelativeTo;
            top = anchor.printed ? anchor.endMm + (sub.topMm - other.topMm - other.heightMm)
                                 : anchor.topMm;
        }
        top = qMax(top, cursor);
        bool printed = false;
        if (sub.visible) {
            const size_t before = block.slices.size();
            printed = layoutSubReport(sub, block, top - cursor, context);
            if (printed) {
                for (size_t i = before; i < block.slices.size(); ++i)
                    cursor += block.slices[i].heightMm;
            }
        }
        placed.insert(&sub, Placed{top, printed ? cursor : top, printed});
    }
    if (!band.dynamicHeight && cursor < band.heightMm)
        block.slices.back().heightMm += band.heightMm - cursor;
    return block;
}

void LayoutEngine::put(const Slice &slice)
{
    Page &page = m_page;
    const quint32 textBase = quint32(page.text.size());
    page.text += slice.text;
    const float dx = float(m_report.marginsMm.left());
    const float dy = float(m_report.marginsMm.top() + m_yMm);
    for (DrawCommand command : slice.commands) {
        command.xMm += dx;
        command.yMm += dy;
        if (command.kind == DrawKind::Text)
            command.data += textBase;
        page.commands.push_back(command);
    }
    m_yMm += slice.heightMm;
}

std::pair<int, qreal> LayoutEngine::placeBlock(const Block &block)
{
    std::pair<int, qreal> top{-1, 0};
    for (const Slice &slice : block.slices) {
        if (m_yMm + slice.heightMm > m_bodyLimitMm + Epsilon && m_yMm > m_bodyTopMm + Epsilon) {
            newPage();
            if (slice.repeatIndex >= 0 && top.first >= 0)
                put(block.repeats[size_t(slice.repeatIndex)]);
        }
        if (top.first < 0)
            top = {m_pageCount - 1, m_yMm};
        put(slice);
    }
    if (top.first < 0)
        top = {m_pageCount - 1, m_yMm};
    return top;
}

void LayoutEngine::placeParts(const std::vector<Part> &parts)
{
    // The record's slices in printing order, each with whether it goes with the next one.
    struct Item
    {
        size_t part;
        size_t slice;
        bool keepWithNext;
    };
    std::vector<Item> items;
    for (size_t p = 0; p < parts.size(); ++p) {
        const Block &block = *parts[p].block;
        if (block.slices.empty())
            continue;
        if (block.keepWithPrevious) {
            // The last line before it with something on it, and the empty ones after that.
            for (size_t i = items.size(); i-- > 0;) {
                items[i].keepWithNext = true;
                if (!parts[items[i].part].block->slices[items[i].slice].commands.empty())
                    break;
            }
        }
        for (size_t i = 0; i < block.slices.size(); ++i) {
            // A band with nothing in it (a group without header) does not part what keeps
            // together around it.
            const Slice &slice = block.slices[i];
            const bool empty = slice.heightMm <= 0 && slice.commands.empty();
            items.push_back({p, i, (i == 0 && block.keepWithNext) || empty});
        }
    }

    const qreal pageBodyMm = m_bodyLimitMm - m_bodyTopMm;
    size_t placedPart = SIZE_MAX;
    bool partStarted = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const Part &part = parts[items[i].part];
        const Block &block = *part.block;
        const Slice &slice = block.slices[items[i].slice];
        if (items[i].part != placedPart) {
            placedPart = items[i].part;
            partStarted = false;
            m_openGroups = part.openGroups;
        }
        bool breakHere = false;
        if (items[i].keepWithNext && (i == 0 || !items[i - 1].keepWithNext)) {
            // A run of slices that keep together, up to the first one that does not keep with
            // the next: to the next page as a whole when it does not fit here (and would on an
            // empty page).
            qreal chainMm = 0;
            for (size_t j = i; j < items.size(); ++j) {
                chainMm += parts[items[j].part].block->slices[items[j].slice].heightMm;
                if (!items[j].keepWithNext)
                    break;
            }
            breakHere = chainMm <= pageBodyMm + Epsilon && m_yMm + chainMm > m_bodyLimitMm + Epsilon;
        }
        if (breakHere || m_yMm + slice.heightMm > m_bodyLimitMm + Epsilon) {
            if (m_yMm > m_bodyTopMm + Epsilon) {
                newPage();
                if (slice.repeatIndex >= 0 && partStarted)
                    put(block.repeats[size_t(slice.repeatIndex)]);
            }
        }
        if (!partStarted && part.outlineLevel > 0)
            m_out->outline.push_back({part.outlineLevel, part.outlineTitle, m_pageCount - 1,
                                      float(m_report.marginsMm.top() + m_yMm)});
        partStarted = true;
        put(slice);
        if (part.groupLevel > 0)
            m_openGroups = part.groupLevel;
    }
}

void LayoutEngine::putContinuedHeaders()
{
    const auto &groups = m_report.groups();
    for (int g = qMin(m_openGroups, int(groups.size())); g-- > 0;) {
        Band &band = groups[size_t(g)]->continuedHeader;
        if (band.elements().empty())
            continue;
        const Block block = layoutBand(band, Context{m_report.pipeline, true});
        for (const Slice &slice : block.slices)
            put(slice);
        return;
    }
}

void LayoutEngine::startPage()
{
    m_page = Page();
    m_page.commands.reserve(512);
    m_pageOpen = true;
    m_yMm = 0;
    ++m_pageCount;
    const Block header = layoutBand(m_report.pageHeader, pageContext());
    for (const Slice &slice : header.slices)
        put(slice);
    m_bodyTopMm = m_yMm;
    m_bodyLimitMm = m_report.printableSizeMm().height()
        - (m_report.pageFooter.visible ? m_report.pageFooter.heightMm : 0);
}

void LayoutEngine::finishPage()
{
    const Block footer = layoutBand(m_report.pageFooter, pageContext());
    m_yMm = m_report.printableSizeMm().height() - m_report.pageFooter.heightMm;
    for (const Slice &slice : footer.slices)
        put(slice);
    m_page.commands.shrink_to_fit();
    m_page.text.squeeze();
    m_out->appendPage(std::move(m_page));
    m_pageOpen = false;
    ++m_finishedPages;
    if (m_pageFinished)
        m_pageFinished(m_pageCount - 1);
}

void LayoutEngine::newPage()
{
    finishPage();
    startPage();
    if (m_openGroups > 0 && m_anyRecord) {
        putContinuedHeaders();
        m_bodyTopMm = m_yMm;
    }
}

void LayoutEngine::begin()
{
    m_started = true;
    m_out->documentName = m_report.documentName;
    m_out->title = m_report.title;
    m_out->author = m_report.author;
    m_out->pageSizeMm = m_report.pageSizeMm();
    if (!m_printDateTime.isValid())
        m_printDateTime = QDateTime::currentDateTime();

    // Sums of the main report; those of sub-reports are not kept.
    m_calcs.clear();
    auto collect = [this](const Band &band) {
        for (const auto &element : band.elements())
            if (element->kind() == ElementKind::Calc)
                m_calcs.push_back(static_cast<Calc *>(element.get()));
    };
    collect(m_report.pageHeader);
    collect(m_report.titleBand);
    collect(m_report.detail);
    collect(m_report.pageFooter);
    collect(m_report.summary);
    for (const auto &group : m_report.groups()) {
        collect(group->header);
        collect(group->footer);
    }
    for (Calc *calc : m_calcs)
        calc->m_sum = 0;

    // Fields of the record being placed: the pipeline has moved on by then. Group footers and
    // the summary read the last record before the break, the page header and footer and the
    // continued headers the record on the page.
    m_snapshotFields.clear();
    m_fieldPositions.clear();
    auto remember = [this](const QString &name) {
        if (!name.isEmpty() && !m_snapshotFields.contains(name))
            m_snapshotFields.append(name);
    };
    auto rememberBand = [&](const Band &band) {
        for (const auto &element : band.elements()) {
            if (element->kind() == ElementKind::DataField
                && !static_cast<const DataField &>(*element).pipeline)
                remember(static_cast<const DataField &>(*element).fieldName);
            else if (element->kind() == ElementKind::Memo)
                remember(static_cast<const Memo &>(*element).fieldName);
        }
    };
    for (const auto &group : m_report.groups()) {
        remember(group->fieldName);
        rememberBand(group->footer);
        rememberBand(group->continuedHeader);
    }
    rememberBand(m_report.summary);
    rememberBand(m_report.pageHeader);
    rememberBand(m_report.pageFooter);
    m_snapshot.assign(size_t(m_snapshotFields.size()), QVariant());
    m_previousKeys.assign(m_report.groups().size(), QVariant());
    m_anyRecord = false;
    m_openGroups = 0;

    if (m_report.pipeline)
        m_report.pipeline->first();
    startPage();
    placeBlock(layoutBand(m_report.titleBand, Context{m_report.pipeline, false}));
}

void LayoutEngine::processRecord()
{
    DataPipeline &pipeline = *m_report.pipeline;
    const auto &groups = m_report.groups();
    const size_t groupCount = groups.size();
    const Context current{&pipeline, false};

    size_t level = m_anyRecord ? groupCount : 0;
    std::vector<QVariant> keys(groupCount);
    for (size_t g = 0; g < groupCount; ++g) {
        keys[g] = valueOf(pipeline, groups[g]->fieldName);
        if (level == groupCount && keys[g] != m_previousKeys[g])
            level = g;
    }

    // Laid out in full before anything is placed: what keeps together is known at once.
    std::vector<Block> blocks;
    blocks.reserve(2 * (groupCount - level) + 2 + 1);
    std::vector<Part> parts;
    parts.reserve(blocks.capacity());
    bool keepTogether = false;
    for (size_t g = level; g < groupCount; ++g) {
        for (Calc *calc : m_calcs)
            if (calc->resetGroup == groups[g].get())
                calc->m_sum = 0;
        blocks.push_back(layoutBand(groups[g]->header, current));
        keepTogether = keepTogether || groups[g]->keepTogether;
        const Group &group = *groups[g];
        int outlineLevel = 0;
        QString outlineTitle;
        if (group.outlined) {
            for (size_t outer = 0; outer <= g; ++outer)
                outlineLevel += groups[outer]->outlined;
            // As a reader sees it printed: no blanks around it or doubled.
            outlineTitle = (group.outlineTitle ? group.outlineTitle() : keys[g].toString()).simplified();
        }
        parts.push_back({nullptr, int(g), int(g) + 1, outlineLevel, outlineTitle});
    }
    const size_t headerCount = blocks.size();
    blocks.push_back(layoutBand(m_report.detail, current));
    parts.push_back({nullptr, int(groupCount), 0, 0, QString()});
    for (Calc *calc : m_calcs)
        if (!calc->fieldName.isEmpty())
            calc->m_sum += valueOf(pipeline, calc->fieldName).toDouble();

    for (int i = 0; i < m_snapshotFields.size(); ++i)
        m_snapshot[size_t(i)] = valueOf(pipeline, m_snapshotFields.at(i));
    m_anyRecord = true;
    pipeline.next();

    // The groups that end with this record close here, so that their footers (and the
    // summary after the last record) keep with the record's last line where they ask to.
    const Context previous{&pipeline, true};
    size_t closing = groupCount;
    if (pipeline.eof()) {
        closing = 0;
    } else {
        for (size_t g = 0; g < groupCount; ++g) {
            if (valueOf(pipeline, groups[g]->fieldName) != keys[g]) {
                closing = g;
                break;
            }
        }
    }
    for (size_t g = groupCount; g-- > closing;) {
        blocks.push_back(layoutBand(groups[g]->footer, previous));
        parts.push_back({nullptr, int(g) + 1, 0, 0, QString()});
    }
    if (pipeline.eof()) {
        blocks.push_back(layoutBand(m_report.summary, previous));
        parts.push_back({nullptr, 0, 0, 0, QString()});
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        parts[i].block = &blocks[i];
    m_previousKeys = std::move(keys);

    if (keepTogether) {
        qreal needed = 0;
        for (size_t i = 0; i <= headerCount; ++i)
            needed += blocks[i].heightMm();
        needed = qMin(needed, m_bodyLimitMm - m_bodyTopMm);
        if (m_yMm + needed > m_bodyLimitMm + Epsilon && m_yMm > m_bodyTopMm + Epsilon) {
            m_openGroups = int(level);
            newPage();
        }
    }
    placeParts(parts);
}

void LayoutEngine::finish()
{
    if (!m_anyRecord)
        placeBlock(layoutBand(m_report.summary, Context{m_report.pipeline, true}));
    m_openGroups = 0;
    finishPage();
    m_out->complete = true;
    m_done = true;
}

bool LayoutEngine::step()
{
    if (m_done)
        return false;
    try {
        if (!m_started)
            begin();
        if (m_report.pipeline && !m_report.pipeline->eof()) {
            processRecord();
            return true;
        }
        finish();
    } catch (...) {
        m_done = true;
        throw;
    }
    return false;
}

bool LayoutEngine::generateNextPage()
{
    const int target = m_finishedPages + 1;
    while (!m_done && m_finishedPages < target)
        step();
    return !m_done;
}

qreal wrappedTextHeightMm(const FontSpec &font, qreal widthMm, const QString &text)
{
    return TextMeasurer().wrappedHeightMm(font, widthMm, int(Qt::AlignLeft), text);
}

qreal textWidthMm(const FontSpec &font, const QString &text)
{
    return TextMeasurer().widthMm(font, text);
}

ReportGenerator::ReportGenerator(Report &report) : m_engine(std::make_unique<LayoutEngine>(report)) {}

ReportGenerator::~ReportGenerator() = default;

bool ReportGenerator::generateNextPage()
{
    return m_engine->generateNextPage();
}

void ReportGenerator::generateAll()
{
    while (m_engine->step()) {
    }
}

bool ReportGenerator::isFinished() const
{
    return m_engine->m_done;
}

std::shared_ptr<const FinishedReport> ReportGenerator::pages() const
{
    return m_engine->m_out;
}

int ReportGenerator::finishedPageCount() const
{
    return m_engine->m_finishedPages;
}

void ReportGenerator::setPageFinishedHandler(std::function<void(int)> handler)
{
    m_engine->m_pageFinished = std::move(handler);
}

void ReportGenerator::setPageMemoryBudget(qint64 bytes)
{
    m_engine->m_out->setMemoryBudget(bytes);
}

void ReportGenerator::setPrintDateTime(const QDateTime &dateTime)
{
    m_engine->m_printDateTime = dateTime;
}

} // namespace r200::report
