/*
 * Implements lookups over a report definition. Bands are walked depth-first into sub-reports,
 * elements are found by name along that walk, and found ones are cached by name on the report. The
 * page and printable sizes come from the paper, orientation and margins.
 */
#include "platform/report/definition.h"

namespace r200::report {

namespace {

void visitBand(Band &band, const std::function<void(Band &)> &f)
{
    // f sees a band before the bands of its sub-reports, which are visited in the order title,
    // continued title, column header, detail and summary, to any depth.
    f(band);
    for (const auto &element : band.elements()) {
        if (element->kind() != ElementKind::SubReport)
            continue;
        ChildReport &child = static_cast<SubReport &>(*element).report;
        visitBand(child.title, f);
        visitBand(child.continuedTitle, f);
        visitBand(child.columnHeader, f);
        visitBand(child.detail, f);
        visitBand(child.summary, f);
    }
}

} // namespace

Element *Band::find(const QString &name) const
{
    // The first element with the name wins.
    for (const auto &element : m_elements)
        if (element->name == name)
            return element.get();
    return nullptr;
}

Group &Report::addGroup(const QString &breakField)
{
    // unique_ptr keeps each Group at a fixed address as more are added, so the returned reference
    // stays valid.
    m_groups.push_back(std::make_unique<Group>(breakField));
    return *m_groups.back();
}

QSizeF Report::pageSizeMm() const
{
    // The order within paperSizeMm does not matter. For example, {210, 297} in landscape gives 297
    // x 210.
    const qreal shortSide = qMin(paperSizeMm.width(), paperSizeMm.height());
    const qreal longSide = qMax(paperSizeMm.width(), paperSizeMm.height());
    return orientation == QPageLayout::Landscape ? QSizeF(longSide, shortSide)
                                                 : QSizeF(shortSide, longSide);
}

QSizeF Report::printableSizeMm() const
{
    const QSizeF page = pageSizeMm();
    return {page.width() - marginsMm.left() - marginsMm.right(),
            page.height() - marginsMm.top() - marginsMm.bottom()};
}

void Report::forEachBand(const std::function<void(Band &)> &f) const
{
    // The walk hands out mutable bands even from a const report.
    auto &self = const_cast<Report &>(*this);
    visitBand(self.pageHeader, f);
    visitBand(self.titleBand, f);
    // The fixed order (page header, title, headers, detail, footers, page footer, summary) decides
    // which same-named element findElement returns.
    for (const auto &group : m_groups) {
        visitBand(group->header, f);
        visitBand(group->continuedHeader, f);
    }
    visitBand(self.detail, f);
    for (const auto &group : m_groups)
        visitBand(group->footer, f);
    visitBand(self.pageFooter, f);
    visitBand(self.summary, f);
}

Element *Report::findElement(const QString &name) const
{
    // A cached pointer is used only while its name still equals the key; a renamed element leads
    // to a fresh search.
    if (Element *known = m_foundByName.value(name); known && known->name == name)
        return known;
    Element *found = nullptr;
    forEachBand([&](Band &band) {
        if (!found)
            found = band.find(name);
    });
    // Misses are not cached, so an element named later can still be found.
    if (found)
        m_foundByName.insert(name, found);
    return found;
}

} // namespace r200::report
