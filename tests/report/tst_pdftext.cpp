// What copy, search and text extraction give back from a PDF the report writes, read by the
// readers users have (poppler's pdftotext, MuPDF's mutool): exactly the text printed, whatever
// characters a plant's descriptions hold and whichever fonts they fall back to.

#include "platform/report/pagemodel.h"
#include "platform/report/pdfexport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace r200::report;

class TestPdfText : public QObject
{
    Q_OBJECT

private:
    static QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000))
            return QStringLiteral("<%1 did not finish>").arg(program);
        if (exitCode)
            *exitCode = process.exitCode();
        else if (process.exitCode() != 0)
            return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        return QString::fromUtf8(exitCode ? process.readAllStandardOutput() + process.readAllStandardError()
                                          : process.readAllStandardOutput());
    }

    static QStringList words(const QString &text)
    {
        // A no-break space reads as a blank.
        static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
        return text.split(blanks, Qt::SkipEmptyParts);
    }

    // The words of `read` that differ from the printed ones, side by side, for a failure.
    static QString differences(const QStringList &printed, const QStringList &read)
    {
        QStringList lines;
        for (qsizetype i = 0; i < qMax(printed.size(), read.size()); ++i)
            if (printed.value(i) != read.value(i))
                lines << QStringLiteral("printed \"%1\", read \"%2\"").arg(printed.value(i), read.value(i));
        return lines.join(QLatin1Char('\n'));
    }

private Q_SLOTS:
    // One text per row, printed on one line (cut by nothing: its box is wide) or wrapped in a
    // memo, and printed again on a second page after another text that shares its glyphs, so
    // that what a glyph stood for once cannot spoil a later page.
    void printedTextReadsBackInEveryReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("a character outside the BMP before an accent")
            << QStringLiteral("Quarto Traseiro Bovino 😀 Filé Mignon") << false;
        QTest::newRow("a colour emoji") << QStringLiteral("Cupim 🐂 Premium é") << false;
        QTest::newRow("combining marks") << QStringLiteral("Pate\u0301 de Fi\u0301gado Corac\u0327a\u0303o") << false;
        QTest::newRow("CJK") << QStringLiteral("牛肉 冷冻仓库 三号 Câmara 東京") << false;
        QTest::newRow("symbols") << QStringLiteral("€ — Ω R$ 1.234,50 ½ ± ° “aspas” …") << false;
        QTest::newRow("one glyph from two characters") << QStringLiteral("Ω\u2126 Lote\u00a0123 A\u0391") << false;
        QTest::newRow("ligature candidates") << QStringLiteral("filtro aflito efficient ffl fi fl") << false;
        QTest::newRow("a character no font has") << QStringLiteral("Lote \U0010FFFD 7 \uE000 fim") << false;
        QTest::newRow("a 100-character name")
            << QStringLiteral("Contra-Filé Bovino Resfriado Embalado a Vácuo Peça Inteira Exportação União Europeia "
                              "Lote 2025 AB")
            << false;
        QTest::newRow("a memo of all of them")
            << QStringLiteral("Observação: Quarto 😀 Filé, Cupim 🐂, Pate\u0301, 牛肉 冷冻仓库, € — Ω, filtro "
                              "aflito, e o lote bloqueado pela inspeção federal até a liberação do laudo")
            << true;
    }

    void printedTextReadsBackInEveryReader()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        FinishedReport report;
        report.pageSizeMm = QSizeF(297, 80);
        report.fonts = {FontSpec()};
        // Page 1: the text; page 2: a text that reaches the same glyphs from plain characters,
        // then the text again.
        const QString plain = QStringLiteral("Quarto Bovino File Mignon Pate A O");
        const QList<QStringList> pages = {{text}, {plain, text}};
        for (const QStringList &texts : pages) {
            Page page;
            float y = 5;
            for (const QString &t : texts) {
                DrawCommand command;
                command.data = quint32(page.text.size());
                command.textLength = quint16(t.size());
                command.xMm = 5;
                command.yMm = y;
                command.widthMm = wraps ? 80 : 280;
                command.heightMm = wraps ? 30 : 5;
                command.flags = wraps ? DrawCommand::WordWrap : 0;
                page.text += t;
                page.commands.push_back(command);
                y += 35;
            }
            report.appendPage(std::move(page));
        }
        report.complete = true;
        QTemporaryDir dir;
        const QString file = dir.filePath("texto.pdf");
        writePdf(report, file);

        const QStringList printed = words(text + QLatin1Char(' ') + plain + QLatin1Char(' ') + text);
        const QStringList byPoppler = words(run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"),
                                                                              QStringLiteral("UTF-8"), file,
                                                                              QStringLiteral("-")}));
        QVERIFY2(byPoppler == printed, qPrintable(differences(printed, byPoppler)));
        const QStringList byMupdf = words(run(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"),
                                                                         QStringLiteral("txt"), QStringLiteral("-o"),
                                                                         QStringLiteral("-"), file}));
        QVERIFY2(byMupdf == printed, qPrintable(differences(printed, byMupdf)));

        int exitCode = -1;
        const QString check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}, &exitCode);
        QVERIFY2(exitCode == 0 && !check.contains(QLatin1String("WARNING")), qPrintable(check));
    }
};

QTEST_MAIN(TestPdfText)
#include "tst_pdftext.moc"
