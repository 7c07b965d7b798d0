// The PDF file's objects: the figures page streams are made of, and a cross-reference table that
// points at every object whatever order they were written in.

#include "platform/core/errors.h"
#include "platform/report/pdfobjects.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace r200::report;

// Qt Test cases for the PDF writer's number formatting and object output; each private slot runs
// as one test, and the _data slot feeds one row at a time into the slot of the same name without
// the suffix.
class TestPdfObjects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a value, how many decimals appendPdfNumber may keep, and the exact bytes it
    // must append.
    void figuresAreShortAndRounded_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no trailing zeros") << 12.5 << 3 << QByteArray("12.5");
        QTest::newRow("a whole number has no point") << -3.0 << 2 << QByteArray("-3");
        QTest::newRow("a fraction keeps its leading zero") << 0.06 << 3 << QByteArray("0.06");
        QTest::newRow("rounded to the decimals") << 1.23456 << 3 << QByteArray("1.235");
        // -0.0004 at three decimals rounds to -0.000, which must come out as plain 0 and not as
        // "-0".
        QTest::newRow("a negative that rounds to zero has no sign") << -0.0004 << 3 << QByteArray("0");
        // With zero decimals the value is written as a bare integer, as the row's name says glyph
        // codes are.
        QTest::newRow("a glyph code") << 1234.0 << 0 << QByteArray("1234");
    }

    void figuresAreShortAndRounded()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QByteArray, expected);
        // The buffer starts empty, so the comparison sees only what appendPdfNumber appended.
        QByteArray out;
        appendPdfNumber(out, value, decimals);
        QCOMPARE(out, expected);
    }

    // Objects written out of the order of their numbers (pages before the catalog, as the
    // writer does): each cross-reference entry points at its object, and qpdf reads the file
    // without repairing it.
    void crossReferencePointsAtEveryObject()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("objetos.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The stream goes in first as object 5 and the dictionaries follow in descending order 4,
        // 3, 2, 1, so the numbers never match the order of writing.
        PdfOutput out(file);
        out.write("%PDF-1.4\n");
        PdfCompressor compressor;
        out.stream(5, QByteArray(), compressor.compress(QByteArray("0 0 m 100 100 l S\n")));
        out.object(4, "<< /Type /Page /Parent 3 0 R /Contents 5 0 R /Resources << >> >>");
        out.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
        out.object(2, "<< /Title (Objetos) >>");
        out.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        // finish gets 1 and 2, the numbers of the catalog and title objects written above, plus a
        // 32-character string.
        out.finish(1, 2, "0123456789ABCDEF0123456789ABCDEF");
        file.close();

        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // Adding 1 to the position of "\nxref\n" skips the newline, so the slice starts at the "x"
        // of "xref".
        const qsizetype table = bytes.lastIndexOf("\nxref\n") + 1;
        const QList<QByteArray> entries = bytes.mid(table).split('\n').mid(3, 5);
        for (int number = 1; number <= 5; ++number) {
            // A cross-reference entry starts with its byte offset as ten digits, and left(10)
            // reads that offset.
            const qsizetype offset = entries[number - 1].left(10).toLongLong();
            QVERIFY2(bytes.mid(offset).startsWith(QByteArray(QByteArray::number(number) + " 0 obj")), entries[number - 1].constData());
        }
        QProcess check;
        check.start("qpdf", {"--check", path});
        QVERIFY(check.waitForFinished(30000));
        const QByteArray report = check.readAllStandardOutput() + check.readAllStandardError();
        // qpdf prints a WARNING when it has to rebuild a broken table, so a zero exit code alone
        // is not enough.
        QVERIFY2(check.exitCode() == 0 && !report.contains("WARNING"), report.constData());
    }

    // Objects 1 and 3 are written, but finish is given 2, which was never written, and must throw
    // r200::Error instead of emitting a table entry with no object behind it.
    void anObjectNeverWrittenFailsTheFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("falta.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        PdfOutput out(file);
        out.write("%PDF-1.4\n");
        out.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        out.object(3, "<< /Type /Pages /Kids [] /Count 0 >>");
        QVERIFY_THROWS_EXCEPTION(r200::Error, out.finish(1, 2, "00"));
    }

    // A disk that takes no more bytes fails the write, with the device's reason.
    void aFullDiskFailsTheWrite()
    {
        // On Linux every write to /dev/full fails for lack of space; Unbuffered makes the failure
        // show on the write call itself instead of at a later flush.
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            QSKIP("no /dev/full here");
        PdfOutput out(full);
        // Any of the three calls may be the one that throws; reaching QFAIL means none of them
        // did.
        try {
            out.write("%PDF-1.4\n");
            out.object(1, "<< /Type /Catalog >>");
            out.finish(1, 1, "00");
            QFAIL("the write did not fail");
        } catch (const r200::Error &e) {
            QVERIFY2(!e.text().isEmpty(), "no reason given");
        }
    }
};

// QTEST_MAIN supplies main(), which runs every private slot in order.
QTEST_MAIN(TestPdfObjects)
#include "tst_pdfobjects.moc"
