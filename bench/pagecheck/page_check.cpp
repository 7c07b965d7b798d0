// Reads the words of a printed report back from its PDF (`pdftotext -bbox`) and counts, over
// every page, what makes a page unreadable when held on its own:
//
//   orphaned rows      a summary row with no "Destino" heading (or its continued line) above it
//                      on its page, or boxes with neither their summary row nor the list's
//                      "(continuação)" line above them
//   headings at foot   a "Linha" or "Destino" heading (or a continued one) as the last line of a
//                      page's body
//   rows without list  a summary row last on a page whose next page starts with its boxes
//   totals alone       a page whose body holds totals and nothing else
//   overprinted words  pairs of words whose boxes overlap
//   past their box     words of a summary row (or of its continued line) that reach past the
//                      column they start in or start between columns, and centred columns
//                      whose words are not centred (another column's text ran into them)
//   outside the paper  words that reach past the paper's edge
//
// Prints one "name: count" line per figure and exits with 1 when any is not 0.
//
// Usage: page_check FILE.pdf...

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

struct Word
{
    double xMin, yMin, xMax, yMax; // in pt from the top-left corner of the paper
    QString text;
};

enum class RowKind { Header, Footer, Line, Destination, ContinuedGroup, ContinuedList, ListTitle, ListColumns, Box, Detail, Totals, Other };

struct Row
{
    RowKind kind = RowKind::Other;
    QString text;
    std::vector<const Word *> words;
};

// The columns of a summary row, in mm from the left edge of the printable area (6.35 mm margins).
struct Column
{
    double leftMm, widthMm;
    bool centred;
};
const Column kRowColumns[] = {
    {0.8, 14.0, false},   {15.9, 61.1, false},  {78.9, 32.8, true},   {113.2, 16.9, true},
    {132.3, 16.9, true},  {150.6, 16.9, true},  {169.1, 6.6, true},   {176.8, 17.5, true},
    {195.3, 37.3, false}, {232.6, 14.3, false}, {248.2, 14.3, false}, {264.3, 18.5, false},
};
constexpr double kQuantitiesLeftMm = 232.6;

double pointsFromLeft(double printableMm)
{
    return (printableMm + 6.35) * 72 / 25.4;
}

// Words of a summary row (or its continued line, up to the quantities) outside their column,
// and centred columns whose words are off their centre.
long pastTheirColumns(const Row &row)
{
    constexpr double TolerancePt = 0.5;
    long count = 0;
    std::vector<std::pair<double, double>> extents(std::size(kRowColumns), {1e9, -1e9});
    for (const Word *word : row.words) {
        if (row.kind == RowKind::ContinuedList && word->xMin >= pointsFromLeft(kQuantitiesLeftMm) - TolerancePt)
            continue; // the list's title and "(continuação)"
        size_t column = std::size(kRowColumns);
        for (size_t c = 0; c < std::size(kRowColumns); ++c) {
            const double left = pointsFromLeft(kRowColumns[c].leftMm);
            const double right = pointsFromLeft(kRowColumns[c].leftMm + kRowColumns[c].widthMm);
            if (word->xMin >= left - TolerancePt && word->xMin < right)
                column = c;
        }
        if (column == std::size(kRowColumns)
            || word->xMax > pointsFromLeft(kRowColumns[column].leftMm + kRowColumns[column].widthMm) + TolerancePt) {
            ++count;
            continue;
        }
        extents[column].first = std::min(extents[column].first, word->xMin);
        extents[column].second = std::max(extents[column].second, word->xMax);
    }
    for (size_t c = 0; c < std::size(kRowColumns); ++c) {
        if (!kRowColumns[c].centred || extents[c].first > extents[c].second)
            continue;
        const double centre = pointsFromLeft(kRowColumns[c].leftMm + kRowColumns[c].widthMm / 2);
        if (std::abs((extents[c].first + extents[c].second) / 2 - centre) > 1.5)
            ++count;
    }
    return count;
}

struct Counts
{
    long pages = 0;
    long orphanedRows = 0;
    long headingsAtFoot = 0;
    long rowsWithoutList = 0;
    long totalsAlone = 0;
    long overprintedWords = 0;
    long pastTheirBox = 0;
    long outsideThePaper = 0;

    void add(const Counts &other)
    {
        pages += other.pages;
        orphanedRows += other.orphanedRows;
        headingsAtFoot += other.headingsAtFoot;
        rowsWithoutList += other.rowsWithoutList;
        totalsAlone += other.totalsAlone;
        overprintedWords += other.overprintedWords;
        pastTheirBox += other.pastTheirBox;
        outsideThePaper += other.outsideThePaper;
    }
    bool clean() const
    {
        return orphanedRows + headingsAtFoot + rowsWithoutList + totalsAlone + overprintedWords + pastTheirBox
            + outsideThePaper == 0;
    }
};

const QRegularExpression &dateExpression()
{
    static const QRegularExpression date(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    return date;
}

const QRegularExpression &numberExpression()
{
    static const QRegularExpression number(QStringLiteral("^-?[\\d.,]+$"));
    return number;
}

// The page's words as lines read left to right, top to bottom: words whose middles lie within
// 2.5 pt of each other make a line.
std::vector<std::vector<const Word *>> visualRows(const std::vector<Word> &words)
{
    std::vector<const Word *> sorted;
    for (const Word &word : words)
        sorted.push_back(&word);
    std::sort(sorted.begin(), sorted.end(), [](const Word *a, const Word *b) {
        return a->yMin + a->yMax < b->yMin + b->yMax;
    });
    std::vector<std::vector<const Word *>> rows;
    double rowMiddle = -1e9;
    for (const Word *word : sorted) {
        const double middle = (word->yMin + word->yMax) / 2;
        if (rows.empty() || middle - rowMiddle > 2.5) {
            rows.emplace_back();
            rowMiddle = middle;
        }
        rows.back().push_back(word);
    }
    for (auto &row : rows)
        std::sort(row.begin(), row.end(), [](const Word *a, const Word *b) { return a->xMin < b->xMin; });
    return rows;
}

Row classify(const std::vector<const Word *> &words)
{
    Row row;
    row.words = words;
    QStringList texts;
    for (const Word *word : words)
        texts << word->text;
    row.text = texts.join(QLatin1Char(' '));
    const QString &first = texts.front();
    if (row.text.contains(QStringLiteral("Habilitação")))
        row.kind = RowKind::Header;
    else if (row.text.contains(QStringLiteral("Usuário:")))
        row.kind = RowKind::Footer;
    else if (row.text.contains(QStringLiteral("(continuação)")))
        row.kind = first == QStringLiteral("Linha") || first == QStringLiteral("Destino") ? RowKind::ContinuedGroup
                                                                                          : RowKind::ContinuedList;
    else if (first == QStringLiteral("Linha"))
        row.kind = RowKind::Line;
    else if (first == QStringLiteral("Destino"))
        row.kind = RowKind::Destination;
    else if (first == QStringLiteral("Etiquetas") || first == QStringLiteral("Endereçadas")
             || row.text.startsWith(QStringLiteral("Não Endereçadas")))
        row.kind = RowKind::ListTitle;
    else if (first.endsWith(QLatin1Char(',')))
        row.kind = RowKind::Other; // a line of the whole SIF list under the first page's header
    else if (first == QStringLiteral("Produção"))
        row.kind = RowKind::ListColumns;
    else if (dateExpression().match(first).hasMatch())
        row.kind = RowKind::Box;
    else if (std::all_of(texts.begin(), texts.end(), [](const QString &t) { return numberExpression().match(t).hasMatch(); }))
        row.kind = words.front()->xMin > 600 ? RowKind::Totals : RowKind::Detail;
    else if (numberExpression().match(first).hasMatch() && words.front()->xMin < 70)
        row.kind = RowKind::Detail;
    return row;
}

// The rows of a page's body: between the column headings and the page footer.
std::vector<Row> bodyRows(const std::vector<Word> &words)
{
    std::vector<Row> rows;
    bool inBody = false;
    for (const auto &visual : visualRows(words)) {
        Row row = classify(visual);
        if (row.kind == RowKind::Header) {
            inBody = true;
            rows.clear();
        } else if (row.kind == RowKind::Footer) {
            break;
        } else if (inBody) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

long overprinted(const std::vector<Word> &words)
{
    std::vector<const Word *> sorted;
    for (const Word &word : words)
        sorted.push_back(&word);
    std::sort(sorted.begin(), sorted.end(), [](const Word *a, const Word *b) { return a->yMin < b->yMin; });
    long pairs = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Word &a = *sorted[i];
        for (size_t j = i + 1; j < sorted.size() && sorted[j]->yMin < a.yMax; ++j) {
            const Word &b = *sorted[j];
            const double width = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
            const double height = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            if (width <= 0 || height <= 0)
                continue;
            const double smaller = std::min((a.xMax - a.xMin) * (a.yMax - a.yMin), (b.xMax - b.xMin) * (b.yMax - b.yMin));
            // Touching glyph boxes of neighbours are not an overprint; a fifth of a word is.
            if (width * height > 0.2 * smaller)
                ++pairs;
        }
    }
    return pairs;
}

bool isGroupHeading(RowKind kind)
{
    return kind == RowKind::Line || kind == RowKind::Destination || kind == RowKind::ContinuedGroup;
}

bool startsWithBoxes(const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        if (row.kind == RowKind::ContinuedGroup)
            continue;
        return row.kind == RowKind::Box || row.kind == RowKind::ListTitle || row.kind == RowKind::ListColumns
            || row.kind == RowKind::ContinuedList;
    }
    return false;
}

Counts checkFile(const QString &file, bool verbose)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    if (!pdftotext.waitForStarted()) {
        std::fprintf(stderr, "page_check: pdftotext does not start\n");
        std::exit(2);
    }
    Counts counts;
    std::vector<Row> previousBody;
    bool havePrevious = false;
    auto report = [&](const char *what, long page, const QString &text) {
        if (verbose)
            std::printf("  %s, page %ld: %s\n", what, page, qPrintable(text.left(100)));
    };

    auto checkPage = [&](double widthPt, double heightPt, const std::vector<Word> &words) {
        const long page = ++counts.pages;
        for (const Word &word : words) {
            if (word.xMin < -0.5 || word.yMin < -0.5 || word.xMax > widthPt + 0.5 || word.yMax > heightPt + 0.5) {
                ++counts.outsideThePaper;
                report("outside the paper", page, word.text);
            }
        }
        if (const long pairs = overprinted(words)) {
            counts.overprintedWords += pairs;
            report("overprinted words", page, QString::number(pairs));
        }
        const std::vector<Row> body = bodyRows(words);
        for (const Row &row : body) {
            if (row.kind != RowKind::Detail && row.kind != RowKind::ContinuedList)
                continue;
            if (const long past = pastTheirColumns(row)) {
                counts.pastTheirBox += past;
                report("past their box", page, row.text);
            }
        }
        bool destinationKnown = false;
        bool rowKnown = false;
        bool anyRows = false;
        bool onlyTotals = !body.empty();
        for (const Row &row : body) {
            switch (row.kind) {
            case RowKind::Destination:
            case RowKind::ContinuedGroup:
                // A continued line names the destination too when the destination goes on.
                destinationKnown = destinationKnown || row.kind == RowKind::Destination
                    || row.text.contains(QStringLiteral("Destino "));
                break;
            case RowKind::Line:
                destinationKnown = false;
                break;
            case RowKind::Detail:
                if (!destinationKnown) {
                    ++counts.orphanedRows;
                    report("row without its heading", page, row.text);
                }
                rowKnown = true;
                break;
            case RowKind::ContinuedList:
                rowKnown = true;
                break;
            case RowKind::Box:
            case RowKind::ListTitle:
            case RowKind::ListColumns:
                if (!rowKnown) {
                    ++counts.orphanedRows;
                    report("boxes without their row", page, row.text);
                }
                break;
            default:
                break;
            }
            anyRows = anyRows || row.kind == RowKind::Detail || row.kind == RowKind::Box;
            onlyTotals = onlyTotals && (row.kind == RowKind::Totals || row.kind == RowKind::ContinuedGroup);
        }
        if (!body.empty() && isGroupHeading(body.back().kind)) {
            ++counts.headingsAtFoot;
            report("heading at the foot", page, body.back().text);
        }
        if (onlyTotals && !anyRows && page > 1) {
            ++counts.totalsAlone;
            report("totals alone", page, body.back().text);
        }
        if (havePrevious && !previousBody.empty() && previousBody.back().kind == RowKind::Detail && startsWithBoxes(body)) {
            ++counts.rowsWithoutList;
            report("row without its list", page - 1, previousBody.back().text);
        }
        previousBody = body;
        havePrevious = true;
    };

    // Read as pdftotext writes it: a long report's words do not all fit in memory at once.
    QXmlStreamReader xml;
    auto feed = [&] {
        if (pdftotext.bytesAvailable() == 0 && !pdftotext.waitForReadyRead(-1))
            return false;
        xml.addData(pdftotext.readAll());
        return true;
    };
    std::vector<Word> words;
    Word word{};
    bool inWord = false;
    double widthPt = 0;
    double heightPt = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed())
                continue;
            break;
        }
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("page")) {
            widthPt = xml.attributes().value(QStringLiteral("width")).toDouble();
            heightPt = xml.attributes().value(QStringLiteral("height")).toDouble();
            words.clear();
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("word")) {
            const auto a = xml.attributes();
            word = Word{a.value(QStringLiteral("xMin")).toDouble(), a.value(QStringLiteral("yMin")).toDouble(),
                        a.value(QStringLiteral("xMax")).toDouble(), a.value(QStringLiteral("yMax")).toDouble(), QString()};
            inWord = true;
        } else if (token == QXmlStreamReader::Characters && inWord) {
            word.text += xml.text();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QStringLiteral("word")) {
            words.push_back(std::move(word));
            inWord = false;
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QStringLiteral("page")) {
            checkPage(widthPt, heightPt, words);
        }
    }
    pdftotext.waitForFinished(-1);
    if (pdftotext.exitCode() != 0 || (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)) {
        std::fprintf(stderr, "page_check: %s cannot be read: %s\n", qPrintable(file), qPrintable(xml.errorString()));
        std::exit(2);
    }
    return counts;
}

void print(const char *name, const Counts &c)
{
    std::printf("%s: pages %ld, orphaned rows %ld, headings at foot %ld, rows without list %ld, totals alone %ld, "
                "overprinted words %ld, past their box %ld, outside the paper %ld\n",
                name, c.pages, c.orphanedRows, c.headingsAtFoot, c.rowsWithoutList, c.totalsAlone, c.overprintedWords,
                c.pastTheirBox, c.outsideThePaper);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    const bool verbose = files.removeAll(QStringLiteral("-v")) > 0;
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: page_check [-v] FILE.pdf...\n");
        return 2;
    }
    Counts total;
    for (const QString &file : files) {
        const Counts counts = checkFile(file, verbose);
        print(qPrintable(QFileInfo(file).completeBaseName()), counts);
        total.add(counts);
    }
    print("all", total);
    return total.clean() ? 0 : 1;
}
