#pragma once

// The report definition: paper, bands, groups and elements, all lengths in mm. A definition
// holds no drawing; ReportGenerator lays it out into finished pages (pagemodel.h).
//
// Positions: an element's leftMm is measured from the left edge of the printable area (paper
// minus margins), its topMm from the top of its band. Elements are plain objects that a band's
// beforePrint handler may change at print time (visibility, captions, widths, alignment).

#include "platform/report/format.h"
#include "platform/report/pagemodel.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <memory>
#include <vector>

namespace r200::report {

class DataPipeline;
class Group;
class LayoutEngine;

enum class ElementKind { Label, DataField, SystemVariable, Calc, Memo, Line, Shape, Image, CheckBox, SubReport };

class Element
{
public:
    virtual ~Element() = default;
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;

    ElementKind kind() const { return m_kind; }

    QString name;
    qreal leftMm = 0;   // from the left edge of the printable area, in mm
    qreal topMm = 0;    // from the top of the band, in mm
    qreal widthMm = 0;  // in mm
    qreal heightMm = 0; // in mm
    bool visible = true;
    // Moves down by as much as this wrapped text (placed earlier in the same band) grew past its
    // height, so that what stands under a growing text is not printed over.
    const Element *shiftRelativeTo = nullptr;

protected:
    explicit Element(ElementKind kind) : m_kind(kind) {}

private:
    ElementKind m_kind;
};

// Common part of the elements that print a line of text.
class TextElement : public Element
{
public:
    FontSpec font;
    Qt::Alignment alignment = Qt::AlignLeft;
    QColor color = Qt::black;
    // What a text wider than its box does; it never runs past the box. Cut shortens it to fit,
    // ending in "…"; Wrap breaks it into lines inside the box's width and makes the box (and
    // its band) as tall as they need.
    enum class Overflow { Cut, Wrap };
    Overflow overflow = Overflow::Cut;

protected:
    using Element::Element;
};

class Label : public TextElement
{
public:
    static constexpr ElementKind Kind = ElementKind::Label;
    Label() : TextElement(Kind) {}
    QString caption;
};

// The value of a field of the current record, formatted (see formatValue()).
class DataField : public TextElement
{
public:
    static constexpr ElementKind Kind = ElementKind::DataField;
    DataField() : TextElement(Kind) {}
    QString fieldName;
    QString displayFormat;  // "#,0;-#,0", "#,0.000;-#,0.000", "dd/MM/yyyy", ...
    bool blankWhenZero = false;
    DataPipeline *pipeline = nullptr; // null: the pipeline of the report that prints the band
};

class SystemVariable : public TextElement
{
public:
    static constexpr ElementKind Kind = ElementKind::SystemVariable;
    enum Variable {
        DateTime,          // when the generation started, with displayFormat
        PageNumber,        // "3"
        PageNumberOfCount, // "Página 3 de 12"
    };
    SystemVariable() : TextElement(Kind) {}
    Variable variable = DateTime;
    QString displayFormat = QStringLiteral("dd/MM/yyyy hh:mm"); // Qt date-time format
};

// A sum of a field of the report's pipeline over the records printed so far. It starts again
// at zero whenever resetGroup breaks (a new group begins); with no group it runs over the
// whole report.
class Calc : public TextElement
{
public:
    static constexpr ElementKind Kind = ElementKind::Calc;
    Calc() : TextElement(Kind) {}
    QString fieldName;
    const Group *resetGroup = nullptr;
    QString displayFormat;
    bool blankWhenZero = false;

    double value() const { return m_sum; }

private:
    friend class LayoutEngine;
    double m_sum = 0;
};

// Wrapped text that grows downwards beyond heightMm and makes its band taller.
class Memo : public TextElement
{
public:
    static constexpr ElementKind Kind = ElementKind::Memo;
    Memo() : TextElement(Kind) { overflow = Overflow::Wrap; }
    QString text;
    QString fieldName; // when set, the text comes from this field of the report's pipeline
    // Its lines may go on on the next page where a page ends, so a text of any length prints.
    // Such a memo starts with the band (its first line stays with the band's other elements)
    // and its lines follow them down; the band ends with its last line.
    bool breakable = false;
};

// A horizontal line along the top of its box (or a vertical one along its left side).
class Line : public Element
{
public:
    static constexpr ElementKind Kind = ElementKind::Line;
    Line() : Element(Kind) {}
    Qt::Orientation orientation = Qt::Horizontal;
    qreal penWidthMm = 0.26; // in mm
    QColor color = Qt::black;
};

// A filled rectangle without border.
class Shape : public Element
{
public:
    static constexpr ElementKind Kind = ElementKind::Shape;
    Shape() : Element(Kind) {}
    QColor fillColor = Qt::lightGray;
};

// A picture stretched to its box (the aspect ratio is not kept). A null image prints nothing.
class Image : public Element
{
public:
    static constexpr ElementKind Kind = ElementKind::Image;
    Image() : Element(Kind) {}
    QImage image;
};

// A printable check box: a square frame with a tick when checked.
class CheckBox : public Element
{
public:
    static constexpr ElementKind Kind = ElementKind::CheckBox;
    CheckBox() : Element(Kind) {}
    bool checked = false;
    QColor color = Qt::black;
};

// A horizontal strip of a report with its elements.
class Band
{
public:
    Band() = default;
    Band(const Band &) = delete;
    Band &operator=(const Band &) = delete;

    qreal heightMm = 0; // in mm, as designed; memos and sub-reports may make it taller
    // When true the band is as high as what prints in it (its last visible element or
    // sub-report), so a hidden sub-report takes no room; otherwise at least heightMm.
    bool dynamicHeight = false;
    bool visible = true;
    // Runs each time before the band is laid out: the place to change elements, captions and
    // visibility and to reopen the pipelines of sub-reports. May throw; generation then stops.
    std::function<void()> beforePrint;
    // The band's own line (its elements, without its sub-reports) is not the last thing on a
    // page: it goes to the next page with the first line of what follows it, the first row
    // of its sub-report or the next band of the same record. Bands that keep with the next one
    // in a row (group headers, then the detail) move together.
    bool keepWithNext = false;
    // The band is not the first thing on a page: the last line printed before it (of the same
    // record) goes to the next page with it. Meant for footers and the report's summary, so
    // that totals never stand alone on a page.
    bool keepWithPrevious = false;

    template<class T>
    T &add(const QString &name, qreal leftMm, qreal topMm, qreal widthMm, qreal heightMm)
    {
        auto element = std::make_unique<T>();
        T &ref = *element;
        ref.name = name;
        ref.leftMm = leftMm;
        ref.topMm = topMm;
        ref.widthMm = widthMm;
        ref.heightMm = heightMm;
        m_elements.push_back(std::move(element));
        return ref;
    }

    const std::vector<std::unique_ptr<Element>> &elements() const { return m_elements; }
    Element *find(const QString &name) const;

private:
    std::vector<std::unique_ptr<Element>> m_elements;
};

class Group
{
public:
    explicit Group(const QString &breakField) : fieldName(breakField) {}
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;

    QString fieldName; // a new group starts when this field of the report's pipeline changes
    // The header is not left alone at the bottom of a page: when the header (with the inner
    // headers printing with it) and the group's first detail band do not fit in what is left
    // of the page, the group starts on the next page (unless it would not fit a page anyway).
    bool keepTogether = false;
    Band header;
    Band footer;
    // Printed under the page header of each page that the group goes on on, so that the page
    // says which group its first lines belong to. Only the innermost open group's continued
    // header prints, in one line that names the groups around it too. Its fields read the
    // record being printed. Nothing when empty.
    Band continuedHeader;
    // Each start of the group is a node of the document's outline, under the node of the
    // outlined group around it, going to where its header printed first.
    bool outlined = true;
    // Title of the group's outline node; the break field's value when not set.
    std::function<QString()> outlineTitle;
};

// The report printed by a sub-report: title, column header, detail (one record per column
// cell, filled left to right and row by row) and summary, over its own pipeline.
class ChildReport
{
public:
    DataPipeline *pipeline = nullptr;
    Band title;
    Band columnHeader; // printed at the top of each column, again on each new page
    // Printed on each new page the list goes on on, above the column header again: says
    // whose list it is. Its fields read the record of the band that holds the sub-report.
    Band continuedTitle;
    Band detail;
    Band summary;
    // Left edge of each column, from the left edge of the printable area; one column when empty.
    std::vector<qreal> columnLeftsMm;
    qreal columnWidthMm = 0; // in mm
    // An empty pipeline prints nothing (not even the title) unless this is set.
    bool printWhenEmpty = false;
};

// A child report placed in a detail band. Its leftMm/widthMm are informative; its columns
// come from the child report. It may break across pages (row by row).
class SubReport : public Element
{
public:
    static constexpr ElementKind Kind = ElementKind::SubReport;
    SubReport() : Element(Kind) {}
    ChildReport report;
    // Prints below this other sub-report of the same band, however long it turned out, keeping
    // the designed gap between them; takes its place when the other one does not print.
    const SubReport *shiftRelativeTo = nullptr;
};

class Report
{
public:
    Report() = default;
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    QString documentName = QStringLiteral("Report");
    // The report's own title and the person it was made for: the PDF's metadata, and the
    // name proposed when the pages are saved to a file. Set by whoever runs the report.
    QString title;
    QString author;
    QSizeF paperSizeMm{210, 297}; // portrait width and height, in mm (A4)
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF marginsMm{6.35, 6.35, 6.35, 6.35}; // in mm
    FormatSettings format;
    DataPipeline *pipeline = nullptr;

    Band pageHeader; // at the top of every page
    Band titleBand;  // once, under the page header of the first page
    Band detail;     // once per record
    Band pageFooter; // at the bottom of every page, heightMm high
    Band summary;    // once, after the last record

    // Groups from the outermost to the innermost.
    Group &addGroup(const QString &breakField);
    const std::vector<std::unique_ptr<Group>> &groups() const { return m_groups; }

    // The paper as it lies, in mm.
    QSizeF pageSizeMm() const;
    QSizeF printableSizeMm() const;

    // Finds an element by name in every band, sub-reports included.
    Element *findElement(const QString &name) const;
    template<class T>
    T *find(const QString &name) const
    {
        Element *element = findElement(name);
        return element && element->kind() == T::Kind ? static_cast<T *>(element) : nullptr;
    }
    // The element that the report's own code names: a missing one is a programming error,
    // reported as such rather than dereferenced.
    template<class T>
    T &get(const QString &name) const
    {
        if (T *element = find<T>(name))
            return *element;
        throw std::logic_error("report element missing: " + name.toStdString());
    }

    // Calls f for every band, sub-report bands included.
    void forEachBand(const std::function<void(Band &)> &f) const;

private:
    std::vector<std::unique_ptr<Group>> m_groups;
    // Elements found by name before: print-time handlers name theirs on every record and
    // page. Elements are never taken out of a band, so a found one stays where it was.
    mutable QHash<QString, Element *> m_foundByName;
};

} // namespace r200::report
