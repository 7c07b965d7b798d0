/*
 * Writes a range of a report's pages straight to a PDF file, laying pages out on several threads
 * while the calling thread writes them in order. Each worker takes the next page number, lays the
 * page out into PDF content with its own renderer and compressor, and parks the compressed stream
 * in a ring of slots. The calling thread waits for each page's slot in turn, writes the content
 * stream and page object, and frees the slot, which lets workers move further ahead. All workers
 * share the font table, while each records the glyphs, images and transparencies it used in its
 * own PdfResourceUse. After the last page these are merged, and the resources, outline, page tree,
 * catalogue, information dictionary and cross-reference table follow.
 */
#include "platform/report/pdfwriter.h"

#include "platform/core/errors.h"
#include "platform/core/interruption.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfcontent.h"
#include "platform/report/pdfexport.h"
#include "platform/report/pdffont.h"
#include "platform/report/pdfobjects.h"
#include "platform/report/pdfoutline.h"
#include "platform/report/renderer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPageLayout>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace r200::report {

namespace {

// Pages are laid out at the resolution QPdfWriter used, so that fonts get the same pixel sizes
// and glyphs the same positions as in the files written before.
constexpr int kDotsPerInch = 1200;

// Writes the fonts, images and transparencies the pages used, and the dictionary of resources
// every page shares.
void writeResources(PdfOutput &out, qint64 &nextObject, qint64 resourcesObject, const PdfFontTable &fonts,
                    const std::vector<std::unique_ptr<PdfResourceUse>> &uses, const FinishedReport &report,
                    PdfCompressor &compressor)
{
    // The workers' uses are merged into one, so a glyph, image or alpha that any thread used is
    // written once.
    PdfResourceUse use;
    for (const auto &threadUse : uses)
        use.merge(*threadUse);
    QByteArray fontEntries;
    // The font id names the resource: variant 0 of font 3 is /F3 and variant 1 is /F3-1. A font
    // with no glyph seen is left out.
    for (int id = 0; id < fonts.count() && size_t(id) < use.fonts.size(); ++id) {
        const PdfFont &font = fonts.font(id);
        const PdfResourceUse::FontUse &fontUse = use.fonts[size_t(id)];
        std::vector<quint32> glyphs;
        // seen is indexed by glyph, so collecting in index order gives the sorted, unique list
        // that font.write() needs.
        for (size_t g = 0; g < fontUse.seen.size(); ++g)
            if (fontUse.seen[g])
                glyphs.push_back(quint32(g));
        if (glyphs.empty())
            continue;
        const std::vector<qint64> written = font.write(out, nextObject, id, glyphs, fonts.variants(id), compressor);
        for (size_t v = 0; v < written.size(); ++v) {
            fontEntries += "/F" + QByteArray::number(id);
            if (v > 0)
                fontEntries += '-' + QByteArray::number(qulonglong(v));
            fontEntries += ' ' + QByteArray::number(written[v]) + " 0 R ";
        }
    }

    QByteArray imageEntries;
    for (quint32 index : use.images) {
        const QImage &source = report.images[index];
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        QByteArray pixels;
        pixels.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
        // Rows are copied without their scanline padding: a 3-pixel RGB row is 9 bytes, though
        // QImage stores it padded to 12.
        for (int y = 0; y < rgb.height(); ++y)
            pixels.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
        QByteArray mask;
        // Alpha goes into a separate 8-bit soft mask, dropped when every value is 255, so an
        // opaque image carries no /SMask.
        if (source.hasAlphaChannel()) {
            const QImage alpha = source.convertToFormat(QImage::Format_Alpha8);
            bool opaque = true;
            for (int y = 0; y < alpha.height(); ++y) {
                const char *line = reinterpret_cast<const char *>(alpha.constScanLine(y));
                mask.append(line, alpha.width());
                opaque = opaque && std::all_of(line, line + alpha.width(), [](char a) { return quint8(a) == 255; });
            }
            if (opaque)
                mask.clear();
        }
        const QByteArray size = " /Width " + QByteArray::number(source.width()) + " /Height "
            + QByteArray::number(source.height()) + " /BitsPerComponent 8";
        // The image's number is reserved before the mask's, yet the mask stream is written first;
        // PdfOutput accepts numbers in any order.
        const qint64 image = nextObject++;
        QByteArray entries = " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB";
        if (!mask.isEmpty()) {
            const qint64 softMask = nextObject++;
            out.stream(softMask, " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray",
                       compressor.compress(mask));
            entries += " /SMask " + QByteArray::number(softMask) + " 0 R";
        }
        out.stream(image, entries, compressor.compress(pixels));
        // Images are named by their index in report.images; below, alpha states by their value 0
        // to 255: alpha 128 gives /A128 with /ca and /CA 0.502 (128 / 255).
        imageEntries += "/Im" + QByteArray::number(index) + ' ' + QByteArray::number(image) + " 0 R ";
    }
    QByteArray alphaEntries;
    for (int alpha : use.alphas) {
        QByteArray value;
        appendPdfNumber(value, alpha / 255.0, 3);
        alphaEntries += "/A" + QByteArray::number(alpha) + " << /ca " + value + " /CA " + value + " >> ";
    }

    QByteArray resources = "<< /ProcSet [/PDF /Text /ImageB /ImageC]";
    if (!fontEntries.isEmpty())
        resources += " /Font << " + fontEntries + ">>";
    if (!imageEntries.isEmpty())
        resources += " /XObject << " + imageEntries + ">>";
    if (!alphaEntries.isEmpty())
        resources += " /ExtGState << " + alphaEntries + ">>";
    // Every page points at this one dictionary through resourcesObject.
    out.object(resourcesObject, resources + " >>");
}

} // namespace

void writePdfPages(const FinishedReport &report, QFile &file, int first, int last)
{
    // Zero pages when last is before first.
    const int pageCount = qMax(0, last - first + 1);
    const QRect paperPt = pageLayoutFor(report).fullRectPoints();
    const double pageHeightPt = paperPt.height();
    // 1200 / 25.4 gives about 47.24 pixels per mm.
    const qreal pxPerMm = kDotsPerInch / 25.4;

    // Fixed objects; page p (from 0) is object 6 + 2p, its content 5 + 2p.
    constexpr qint64 catalogObject = 1;
    constexpr qint64 pagesObject = 2;
    constexpr qint64 resourcesObject = 3;
    constexpr qint64 infoObject = 4;
    // Page 0 is object 6 with content 5, page 1 is 8 with 7; numbers are known before any page is
    // laid out, so pages can be written as they arrive.
    const auto pageObject = [](int p) { return qint64(6) + 2 * qint64(p); };

    PdfOutput out(file);
    out.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");

    PdfFontTable fonts;
    // One to 16 threads; hardware_concurrency() returns 0 when it cannot tell, and that gives 1.
    const int threads = int(qBound(1u, std::thread::hardware_concurrency(), 16u));
    std::vector<std::unique_ptr<PdfResourceUse>> uses;
    for (int t = 0; t < threads; ++t)
        uses.push_back(std::make_unique<PdfResourceUse>());

    // Pages are handed out in order; a thread waits while the page it would take is too far
    // ahead of the one being written, so only `window` compressed pages (a few KB each) are
    // held at any time. The window is wide enough that a writing thread the scheduler lets
    // wait does not stop the others.
    const int window = 64 * threads;
    // Slots are indexed by page % window: with 8 threads the window is 512, so page 515 takes slot
    // 3 only once page 3 has been written.
    std::vector<QByteArray> ready(static_cast<size_t>(window));
    std::vector<bool> isReady(size_t(window), false);
    std::mutex mutex;
    std::condition_variable changed;
    int nextPage = 0;
    int written = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&](PdfResourceUse &use) {
        try {
            // The threads share one renderer's memory for shaped texts.
            PageRenderer renderer(report, PageRenderer::DefaultShapedTextsPerTurn / threads);
            // The 1×1 monochrome image is only a paint device carrying the resolution: 1200 /
            // 0.0254 is about 47244 dots per metre.
            QImage device(1, 1, QImage::Format_Mono);
            device.setDotsPerMeterX(qRound(kDotsPerInch / 0.0254));
            device.setDotsPerMeterY(qRound(kDotsPerInch / 0.0254));
            PdfPageContent content(fonts, use, pageHeightPt, &device, kDotsPerInch);
            PdfCompressor compressor;
            for (;;) {
                int page;
                {
                    std::unique_lock lock(mutex);
                    // Wakes when told to stop, when the pages run out, or when the next page falls
                    // inside the window past the last one written.
                    changed.wait(lock, [&] { return stop || nextPage >= pageCount || nextPage < written + window; });
                    if (stop || nextPage >= pageCount)
                        return;
                    // The page number is taken under the lock, so each page goes to exactly one
                    // worker.
                    page = nextPage++;
                }
                content.start();
                // The run's page 0 is the report's page first - 1, counted from 0.
                renderer.layOut(first - 1 + page, &device, pxPerMm, content);
                const std::string &raw = content.finish();
                QByteArray compressed = compressor.compress(raw.data(), raw.size());
                std::lock_guard lock(mutex);
                ready[size_t(page % window)] = std::move(compressed);
                isReady[size_t(page % window)] = true;
                // Wakes the writing thread, which may be waiting on this very slot.
                changed.notify_all();
            }
        } catch (...) {
            // Only the first exception is kept; stop ends the other workers, and the writer's wait
            // breaks on failure.
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    // Sets stop and joins every worker; it runs on both the normal and the throwing path, so no
    // thread outlives the locals it captured by reference.
    auto stopWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread &worker : workers)
            worker.join();
        workers.clear();
    };
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work, std::ref(*uses[size_t(t)]));

    try {
        const QByteArray pageEntries = " /Type /Page /Parent " + QByteArray::number(pagesObject) + " 0 R /Resources "
            + QByteArray::number(resourcesObject) + " 0 R /Contents ";
        for (int page = 0; page < pageCount; ++page) {
            // An interruption throws into the catch below, which stops the workers before passing
            // it on.
            throwIfInterrupted();
            QByteArray compressed;
            {
                std::unique_lock lock(mutex);
                // Waits for this page's slot only; a worker's failure wakes the wait as well.
                changed.wait(lock, [&] { return failure || isReady[size_t(page % window)]; });
                if (failure)
                    break;
                compressed = std::move(ready[size_t(page % window)]);
                ready[size_t(page % window)] = QByteArray();
                isReady[size_t(page % window)] = false;
                // Advancing written and notifying lets workers held at the window edge take
                // further pages.
                written = page + 1;
                changed.notify_all();
            }
            // The content stream takes the number just below its page object, with nothing beyond
            // /Length and /Filter in its dictionary.
            out.stream(pageObject(page) - 1, QByteArray(), compressed);
            out.object(pageObject(page),
                       "<<" + pageEntries + QByteArray::number(pageObject(page) - 1) + " 0 R >>");
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    // Workers are joined before failure is checked and before the uses and the font table are read
    // for the resources.
    stopWorkers();
    if (failure)
        std::rethrow_exception(failure);

    // The first free number after the last page object; with no pages that formula gives 4,
    // already the information dictionary, hence 5.
    qint64 nextObject = pageObject(pageCount - 1) + 1;
    if (pageCount == 0)
        nextObject = 5;
    PdfCompressor compressor;
    // Resources come after the pages, since only then are the glyphs, images and alphas in use
    // known.
    writeResources(out, nextObject, resourcesObject, fonts, uses, report, compressor);

    // Outline entries carry the report's page index from 0; subtracting first - 1 gives this
    // file's page: with first 3, report page 4 is page 2, object 10.
    const qint64 outlineObject = writePdfOutline(
        report, first, last, nextObject, [&](int pageIndex) { return pageObject(pageIndex - (first - 1)); },
        [&](qint64 number, const QByteArray &body) { out.object(number, body); });

    QByteArray kids;
    kids.reserve(qsizetype(pageCount) * 10);
    for (int page = 0; page < pageCount; ++page)
        kids += QByteArray::number(pageObject(page)) + " 0 R ";
    // The /MediaBox on the tree applies to every page under it.
    out.object(pagesObject, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount)
                                + " /MediaBox [0 0 " + QByteArray::number(paperPt.width()) + ' '
                                + QByteArray::number(paperPt.height()) + "] >>");
    QByteArray catalog = "<< /Type /Catalog /Pages " + QByteArray::number(pagesObject) + " 0 R";
    // /PageMode /UseOutlines asks the viewer to open with the bookmarks shown.
    if (outlineObject > 0)
        catalog += " /Outlines " + QByteArray::number(outlineObject) + " 0 R /PageMode /UseOutlines";
    out.object(catalogObject, catalog + " >>");

    const QDateTime now = QDateTime::currentDateTime();
    QByteArray info = "<< /Title " + pdfTextString(report.title.isEmpty() ? report.documentName : report.title)
        + " /Creator " + pdfTextString(QStringLiteral("R200")) + " /Producer " + pdfTextString(QStringLiteral("R200"))
        + " /CreationDate (" + pdfDate(now) + ")";
    if (!report.author.isEmpty())
        info += " /Author " + pdfTextString(report.author);
    out.object(infoObject, info + " >>");

    // The document name, the time to the millisecond and the page count seed an MD5 hash, so two
    // runs give different identifiers; toHex() makes 32 hex digits.
    const QByteArray seed = (report.documentName + now.toString(Qt::ISODateWithMs)).toUtf8()
        + QByteArray::number(pageCount);
    const QByteArray id = QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex();
    // finish() throws if any number below the highest was never written.
    out.finish(catalogObject, infoObject, id);
}

} // namespace r200::report
