// A seeded random driver over the segment switcher and the settings-text reader: texts made
// of the pieces those parsers look for, in any order. Every call must end, and the
// properties below must hold. The suite runs a short round; scripts/fuzz.sh a long one
// (R200_FUZZ_RUNS cases, R200_FUZZ_SEED to repeat a round).

#include "data/veska7.h"
#include "module/settingstext.h"
#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/pagemodel.h"

#include <QBuffer>
#include <QDataStream>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace r200;

namespace {

// How PostgreSQL reads block comments: nested, "/*" opens a level and "*/" closes one.
// Returns the depth at the end of the text; -1 when a "*/" stands outside any comment.
int commentDepth(const QString &sql)
{
    int depth = 0;
    for (qsizetype i = 0; i + 1 < sql.size(); ++i) {
        if (sql.at(i) == QLatin1Char('/') && sql.at(i + 1) == QLatin1Char('*')) {
            ++depth;
            ++i;
        } else if (depth > 0 && sql.at(i) == QLatin1Char('*') && sql.at(i + 1) == QLatin1Char('/')) {
            --depth;
            ++i;
        }
    }
    return depth;
}

quint64 runs()
{
    bool ok = false;
    const quint64 n = qEnvironmentVariable("R200_FUZZ_RUNS").toULongLong(&ok);
    return ok && n > 0 ? n : 20000;
}

quint32 seed()
{
    bool ok = false;
    const quint32 s = qEnvironmentVariable("R200_FUZZ_SEED").toUInt(&ok);
    return ok ? s : 20261215;
}

} // namespace

class TestFuzz : public QObject
{
    Q_OBJECT

private:
    QRandomGenerator m_random;

    QString pick(const QStringList &pieces) { return pieces.at(int(m_random.bounded(quint32(pieces.size())))); }

    QString randomText(const QStringList &pieces, int maxPieces)
    {
        QString text;
        const int n = int(m_random.bounded(quint32(maxPieces + 1)));
        for (int i = 0; i < n; ++i)
            text += pick(pieces);
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_random.seed(seed());
        qInfo("seed %u, %llu cases per test", seed(), runs());
    }

    // Any text, any names: the switcher ends (the suite's time limit catches a hang) and
    // switching on what it switched off leaves a text it can switch off again.
    void switcherEndsOnAnyText()
    {
        const QStringList names{QStringLiteral("SIF"), QStringLiteral("P_DATA"), QStringLiteral("P_DATA_BASE"),
                                QStringLiteral("DATA"), QStringLiteral("A")};
        QStringList pieces{QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("*"), QStringLiteral("/"),
                           QStringLiteral(":"), QStringLiteral("**"), QStringLiteral("(I)"), QStringLiteral("(F)"),
                           QStringLiteral("(R)"), QStringLiteral(" "), QStringLiteral("\r\n"), QStringLiteral("x"),
                           QStringLiteral("'")};
        pieces += names;
        for (const QString &n : names) {
            pieces << QStringLiteral("/*") + n + QStringLiteral("(I)*/") << QStringLiteral("/*") + n + QStringLiteral("(F)*/")
                   << QStringLiteral("/*") + n + QStringLiteral("(R)") << n + QStringLiteral("(R)*/");
        }
        QElapsedTimer slowest;
        qint64 worstMs = 0;
        for (quint64 run = 0; run < runs(); ++run) {
            const QString text = randomText(pieces, 40);
            QStringList chosen;
            for (int i = int(m_random.bounded(4u)); i > 0; --i)
                chosen << pick(names);
            const bool on = m_random.bounded(2u) == 1;
            slowest.start();
            const QString once = AlternaTrechosSQL(text, chosen, on);
            AlternaTrechosSQL(once, chosen, !on);
            worstMs = qMax(worstMs, slowest.elapsed());
            if (worstMs > 1000)
                QFAIL(qPrintable(QStringLiteral("switching took %1 ms on: %2").arg(worstMs).arg(text)));
        }
    }

    // Well-formed segments around any body without comments of its own: switched off they
    // are one PostgreSQL comment that hides every ":", and switched on they read as before.
    // Left out: a "**" of the body's own or a "*" beside a ":" (both come back as ":"), and a
    // blank between "/" and ":" (the one thing that may go).
    void switchedOffSegmentsAreOneComment()
    {
        const QStringList body{QStringLiteral(":"), QStringLiteral("/"), QStringLiteral("*"), QStringLiteral("**"),
                               QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("'"), QStringLiteral("::"),
                               QStringLiteral("P_DATA"), QStringLiteral("\r\n")};
        const QStringList names{QStringLiteral("P_DATA"), QStringLiteral("P_LINHA")};
        for (quint64 run = 0; run < runs(); ++run) {
            QString inside;
            do
                inside = randomText(body, 12);
            while (inside.contains(QLatin1String("/*")) || inside.contains(QLatin1String("*/"))
                   || inside.contains(QLatin1String("**")) || inside.contains(QLatin1String("*:"))
                   || inside.contains(QLatin1String(":*")) || inside.contains(QLatin1String("/ :"))
                   || inside.contains(QLatin1String(": /")));
            const QString name = pick(names);
            const QString active = QStringLiteral("SELECT 1 /*") + name + QStringLiteral("(I)*/") + inside
                                   + QStringLiteral("/*") + name + QStringLiteral("(F)*/ x");
            const QString off = AlternaTrechosSQL(active, {name}, false);
            const QString hidden = off.mid(9, off.size() - 11);
            if (commentDepth(QStringLiteral("SELECT 1 ")) != 0 || commentDepth(off) != 0 || !off.endsWith(QLatin1String("*/ x"))
                || hidden.contains(QLatin1Char(':')))
                QFAIL(qPrintable(QStringLiteral("not one comment: %1").arg(off)));
            // The comment closes exactly at the end marker.
            const QString upToEnd = off.left(off.size() - 2);
            if (commentDepth(upToEnd.left(upToEnd.size() - 2)) != 1)
                QFAIL(qPrintable(QStringLiteral("comment ends early: %1").arg(off)));
            const QString back = AlternaTrechosSQL(off, {name}, true);
            if (back != active)
                QFAIL(qPrintable(QStringLiteral("round trip\n%1\n%2").arg(active, back)));
        }
    }

    // Any bytes: the reader decodes them, finds each name on the first line that defines it,
    // and never returns a value holding a line end.
    void settingsReaderOnAnyBytes()
    {
        const QList<QByteArray> pieces{"SERVER NAME", "server name", "PASSWORD", "=", "\r", "\n", "\r\n", " ",
                                       "\xc3", "\xa3", "\xe2\x82\xac", "\x80", "\xff", "x", "\x01"};
        for (quint64 run = 0; run < runs(); ++run) {
            QByteArray bytes;
            for (int i = int(m_random.bounded(30u)); i > 0; --i)
                bytes += pieces.at(int(m_random.bounded(quint32(pieces.size()))));
            const QString text = module::decodeSettingsText(bytes.constData());
            QVERIFY(text.size() <= bytes.size());
            for (const QString &name : {QStringLiteral("SERVER NAME"), QStringLiteral("PASSWORD")}) {
                const QString value = module::settingsValue(text, name);
                if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
                    QFAIL(bytes.toHex().constData());
            }
        }
    }

    // A report file from anywhere (r200-host --open): the reader refuses what is damaged with
    // its message, quickly and without reserving what the file only declares. Seeds: a good
    // file; one whose page size is not a number; one of a few bytes that declares ten million
    // draw commands. Each case changes a few bytes of a seed.
    void archiveReaderOnAnyBytes()
    {
        QList<QByteArray> seeds{archiveBytes(QSizeF(297, 210), 1), archiveBytes(QSizeF(qQNaN(), 210), 1),
                                archiveBytes(QSizeF(297, 210), 10'000'000, true)};
        QCOMPARE(report::loadArchive(*QScopedPointer<QBuffer>(buffer(seeds[0])))->pageCount(), 1);
        for (int crafted : {1, 2}) {
            QElapsedTimer clock;
            clock.start();
            QVERIFY_THROWS_EXCEPTION(Error, report::loadArchive(*QScopedPointer<QBuffer>(buffer(seeds[crafted]))));
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        }
        QVERIFY(seeds[2].size() < 200);
        const quint64 cases = qMin<quint64>(runs(), 5000);
        for (quint64 run = 0; run < cases; ++run) {
            QByteArray bytes = seeds.at(int(m_random.bounded(quint32(seeds.size()))));
            for (int i = 1 + int(m_random.bounded(4u)); i > 0; --i)
                bytes[int(m_random.bounded(quint32(bytes.size())))] = char(m_random.bounded(256u));
            QElapsedTimer clock;
            clock.start();
            try {
                report::loadArchive(*QScopedPointer<QBuffer>(buffer(bytes)));
            } catch (const Error &) {
            }
            if (clock.elapsed() > 1000)
                QFAIL(bytes.toHex().constData());
        }
    }

private:
    static QBuffer *buffer(QByteArray &bytes)
    {
        auto *b = new QBuffer(&bytes);
        b->open(QIODevice::ReadOnly);
        return b;
    }

    // A report file of one page with one text, as the preview saves it; `cutAfterCount` ends
    // it right after the page's command count, as a crafted file would.
    static QByteArray archiveBytes(const QSizeF &pageSizeMm, quint32 commands, bool cutAfterCount = false)
    {
        report::FinishedReport report;
        report.pageSizeMm = pageSizeMm;
        report.fonts.push_back({QStringLiteral("Arial"), 8, false, false});
        report::Page page;
        page.text = QStringLiteral("Estoque");
        report::DrawCommand text;
        text.textLength = 7;
        page.commands.push_back(text);
        report.appendPage(std::move(page));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        report::saveArchive(report, out);
        QByteArray bytes = out.data();
        if (commands != 1) {
            // The count follows the page's text.
            QByteArray pageText;
            QDataStream textOut(&pageText, QIODevice::WriteOnly);
            textOut.setVersion(QDataStream::Qt_6_4);
            textOut << QStringLiteral("Estoque");
            const qsizetype countAt = bytes.indexOf(pageText) + pageText.size();
            QDataStream patch(&bytes, QIODevice::ReadWrite);
            patch.device()->seek(countAt);
            patch << commands;
            if (cutAfterCount)
                bytes.truncate(countAt + 4);
        }
        return bytes;
    }
};

QTEST_GUILESS_MAIN(TestFuzz)
#include "tst_fuzz.moc"
