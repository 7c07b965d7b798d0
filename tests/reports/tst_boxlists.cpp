/*
 * Checks the report's "Analítico" option against the test plant. Each summary row's box lists must
 * hold exactly the boxes whose own keys, worked out here, match the row. Each list's size must
 * equal the row's CAIXAS, and together the lists must cover an independent selection with no box
 * listed twice. initTestCase deletes and then reinserts the extra boxes as admin before any test
 * runs, and init and cleanup open and drop the library for each test run. The main test wraps
 * detail.beforePrint to inspect every row as it prints. Two more tests render the pages: one reads
 * a PDF back through pdftotext, and the other scans the draw commands for continued lists.
 */
#include "globallibrarydb.h"
#include "testdb.h"
#include "data/globallibrary.h"
#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "platform/report/pdfexport.h"
#include "platform/report/pipeline.h"
#include "platform/sql/query.h"
#include "reports/reportrun.h"

#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace r200;

// "Analítico" lists under each summary row exactly the boxes that the row counts: the row's
// keys are each listed box's own (worked out here apart from the report's statements), the
// number listed is the row's Cx, and every box of the run shows once.
class TestBoxLists : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGlobal_Library> m_lib;

    // Valid only between init and cleanup, since cleanup resets m_lib.
    sql::Connection &conn() { return m_lib->DBXConnection(); }

    // A product description of the column's full length (varchar(100)).
    static QString longDescription()
    {
        return QStringLiteral("Contra-Filé Bovino Maturado Resfriado Embalado a Vácuo, Peça Inteira, "
                              "Exportação União Europeia Cota");
    }
    // The fixture product's code; the PDF test finds the product's printed line by this number
    // appearing as a word.
    static constexpr int kLongProduct = 99001;

    // Boxes beside the plant's own: a copy of a box labelled a day later (a row of its own that
    // differs only by label date), a copy with a quarter of another habilitation, and 300 boxes
    // of a product with a description of 100 characters, produced and labelled at the midnight
    // that daylight saving skipped in São Paulo (2018-11-04 00:00): one row whose list runs
    // over pages.
    static QStringList fixture()
    {
        // %1 is the new id and also forms the label 'R200T' plus the id. %2 is an interval added
        // to data_movimento. %3 is an offset that picks the nth in-stock, unblocked box without an
        // order or a quarter, by id. The offset makes each copy take a different source box, and
        // the ordering keeps the picks the same from run to run.
        const QString copy = QStringLiteral(
            "INSERT INTO veska_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade,"
            " data_producao, data_validade, data_movimento, data_movimentacao_saida, expedido, cancelado, bloqueado,"
            " id_camara, codigo_almoxarifado, id_pallet, id_item_tabela_pcp, id_ordem_venda, codigo_sif, sequencia_abate,"
            " data_abate)"
            " SELECT %1, 'R200T%1', sequencial_produto, peso, quantidade, data_producao, data_validade, data_movimento + %2,"
            " data_movimentacao_saida, expedido, cancelado, bloqueado, id_camara, codigo_almoxarifado, id_pallet,"
            " id_item_tabela_pcp, id_ordem_venda, codigo_sif, sequencia_abate, data_abate"
            "   FROM veska_pcp.lote_entrada le"
            "  WHERE cancelado = 0 AND expedido = 0 AND bloqueado = 0 AND codigo_almoxarifado IS NOT NULL"
            "    AND id_ordem_venda IS NULL AND data_producao <= current_date"
            "    AND NOT EXISTS (SELECT 1 FROM veska_pcp.quarteio q WHERE q.id_lote_entrada = le.id_lote_entrada)"
            "  ORDER BY id_lote_entrada OFFSET %3 LIMIT 1");
        // The order matters. The product insert copies the product of box 990001, so that box must
        // exist first. Box 990003 is moved to the new product and the skipped midnight before
        // generate_series copies it 299 times, giving 300 boxes, 990003 to 990302, the range
        // dropFixture deletes.
        return {
            copy.arg(990001).arg(QStringLiteral("interval '1 day'")).arg(0),
            copy.arg(990002).arg(QStringLiteral("interval '0 day'")).arg(1),
            // A quarter whose slaughter record gives the box a habilitation of its own.
            QStringLiteral("INSERT INTO veska_pcp.quarteio (id_quarteio, id_lote_entrada, id_registro_abate, banda)"
                           " SELECT 990001, 990002, min(id_registro_abate), 1 FROM veska_pec.registro_abate"
                           "  WHERE procedencia_final IS NOT NULL"),
            QStringLiteral("INSERT INTO veska_ven.produto (sequencial_produto, codigo_produto, descricao, sequencial_linha,"
                           " id_tipo_conservacao, tipo_classificacao)"
                           " SELECT 990001, %1, '%2', sequencial_linha, id_tipo_conservacao, tipo_classificacao"
                           "   FROM veska_ven.produto WHERE sequencial_produto = (SELECT sequencial_produto"
                           "     FROM veska_pcp.lote_entrada WHERE id_lote_entrada = 990001)")
                .arg(kLongProduct)
                .arg(longDescription()),
            copy.arg(990003).arg(QStringLiteral("interval '0 day'")).arg(2),
            QStringLiteral("UPDATE veska_pcp.lote_entrada SET sequencial_produto = 990001,"
                           " data_producao = '2018-11-04 00:00', data_movimento = '2018-11-04 00:00'"
                           " WHERE id_lote_entrada = 990003"),
            QStringLiteral("INSERT INTO veska_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso,"
                           " quantidade, data_producao, data_validade, data_movimento, data_movimentacao_saida, expedido,"
                           " cancelado, bloqueado, id_camara, codigo_almoxarifado, id_pallet, id_item_tabela_pcp,"
                           " id_ordem_venda, codigo_sif, sequencia_abate, data_abate)"
                           " SELECT 990003 + g, 'R200T' || (990003 + g), sequencial_produto, peso, quantidade, data_producao,"
                           " data_validade, data_movimento, data_movimentacao_saida, expedido, cancelado, bloqueado,"
                           " id_camara, codigo_almoxarifado, id_pallet, id_item_tabela_pcp, id_ordem_venda, codigo_sif,"
                           " sequencia_abate, data_abate"
                           "   FROM veska_pcp.lote_entrada, generate_series(1, 299) g WHERE id_lote_entrada = 990003"),
        };
    }

    // A failing QVERIFY2 here records the failure and leaves only this helper, so the later
    // statements of the list are not run.
    static void adminExec(const QStringList &statements)
    {
        testdb::Connection admin(testdb::Account::Admin);
        QVERIFY2(admin.error().isEmpty(), qPrintable(admin.error()));
        for (const QString &s : statements) {
            const QString error = admin.exec(s, {});
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // Deletes the quarter first because it references box 990002, then the boxes, then the product
    // they point to. initTestCase calls it before inserting, so rows left by an interrupted run do
    // not collide with the fixture's ids.
    static void dropFixture()
    {
        adminExec({QStringLiteral("DELETE FROM veska_pcp.quarteio WHERE id_quarteio = 990001"),
                   QStringLiteral("DELETE FROM veska_pcp.lote_entrada WHERE id_lote_entrada BETWEEN 990001 AND 990302"),
                   QStringLiteral("DELETE FROM veska_ven.produto WHERE sequencial_produto = 990001")});
    }

    // What a box's summary row shows, worked out from the box itself.
    QHash<QString, QStringList> boxKeys(bool origemMateriaPrima)
    {
        // Fields 1 to 10 follow the order of `columns` in the main test. SIF takes the item's sif
        // in origin mode when it is nonzero. Habilitation is the max sigla reached through
        // quarter, slaughter record and destination: band 1 prefers procedencia_final, other bands
        // prefer procedencia_final_b. Failing that it is the order's destination sigla, and then
        // 'M.I.'. The validity and label dates are truncated to the day.
        sql::Query q(conn());
        q.setSql(QStringLiteral(
                     "SELECT le.numero_caixa, p.codigo_produto, le.data_producao, date_trunc('day', le.data_validade),"
                     "       date_trunc('day', le.data_movimento),"
                     "       CASE WHEN %1 = 1 AND i.sif <> 0 THEN i.sif ELSE le.codigo_sif END,"
                     "       COALESCE((SELECT max(da.sigla)"
                     "                   FROM veska_pcp.lote_entrada l2"
                     "                   JOIN veska_pcp.quarteio q ON q.id_lote_entrada = l2.id_lote_entrada"
                     "                   JOIN veska_pec.registro_abate ra ON ra.id_registro_abate = q.id_registro_abate"
                     "                   JOIN veska_pec.lote_abate la ON la.id_lote_abate = ra.id_lote_abate"
                     "                   JOIN veska_pec.destino_abate da ON da.id_destino_abate ="
                     "                        CASE WHEN q.banda = 1 THEN coalesce(ra.procedencia_final, la.id_destino_abate)"
                     "                             ELSE coalesce(ra.procedencia_final_b, ra.procedencia_final, la.id_destino_abate) END"
                     "                  WHERE l2.numero_caixa = le.numero_caixa),"
                     "                (SELECT da.sigla FROM veska_pec.destino_abate da WHERE da.id_destino_abate = o.id_destino_abate),"
                     "                'M.I.'),"
                     "       c.codigo_camara, pa.codigo_pais, i.rastreabilidade, le.data_abate"
                     "  FROM veska_pcp.lote_entrada le"
                     "  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto"
                     "  LEFT JOIN veska_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp"
                     "  LEFT JOIN veska_mat.camara c ON c.id_camara = le.id_camara"
                     "  LEFT JOIN veska_ven.ordem_venda o ON o.id_ordem_venda = le.id_ordem_venda"
                     "  LEFT JOIN veska_fis.pais pa ON pa.id_pais = o.pais_destino")
                     .arg(origemMateriaPrima ? 1 : 0));
        q.open();
        QHash<QString, QStringList> keys;
        for (q.first(); !q.eof(); q.next()) {
            QStringList k;
            // Field 0, the box number, is the key, so the list starts at field 1 and lines up with
            // the row's columns.
            for (int c = 1; c < q.fieldCount(); ++c)
                k << text(q.field(c).value());
            // Keyed by label; if two rows share a label, QHash::insert keeps only the last one.
            keys.insert(q.field(0).asString(), k);
        }
        return keys;
    }

    // A value as text, alike for an integer and a whole double, a date and its timestamp.
    static QString text(const QVariant &v)
    {
        // A distinct marker keeps a null apart from an empty text, and lets the main test read
        // "has a chamber" as "not <null>".
        if (v.isNull())
            return QStringLiteral("<null>");
        // The date and time are formatted apart, with no zone, so a timestamp from the query and
        // one from the pipeline compare by their wall-clock fields. Both a QDate and a midnight
        // from date_trunc yield the date followed by "T00:00:00".
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date().toString(Qt::ISODate) + QLatin1Char('T') + v.toDateTime().time().toString(Qt::ISODate);
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(Qt::ISODate) + QStringLiteral("T00:00:00");
        // Numbers get three decimals, so an integer 11 and a double 11.0 both read "11.000". A
        // text that happens to parse as a number stays as written.
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok && v.typeId() != QMetaType::QString)
            return QString::number(d, 'f', 3);
        return v.toString();
    }

    // An independent selection of box numbers over the report's default window, from 9999 days
    // back to today. The product and line joins are inner, so boxes without them drop out. The
    // warehouse join is LEFT, so boxes without a warehouse stay. `where` is wrapped in parentheses
    // so an OR inside it cannot escape the AND.
    QSet<QString> selected(const QString &where)
    {
        sql::Query q(conn());
        q.setSql(QStringLiteral("SELECT le.numero_caixa FROM veska_pcp.lote_entrada le"
                                "  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto"
                                "  JOIN veska_ven.linha l ON l.sequencial_linha = p.sequencial_linha"
                                "  LEFT JOIN veska_mat.almoxarifado a ON a.codigo_almoxarifado = le.codigo_almoxarifado"
                                " WHERE le.data_producao::date BETWEEN current_date - 9999 AND current_date AND (")
                 + where + QStringLiteral(")"));
        q.open();
        QSet<QString> boxes;
        for (q.first(); !q.eof(); q.next())
            boxes.insert(q.field(0).asString());
        return boxes;
    }

    // One data row of the main test: its tag, the filter change it applies, and the condition that
    // selects the boxes it should list.
    struct Case
    {
        const char *name;
        std::function<void(ReportFilters &)> set;
        QString where;
    };

    // The pages of an "Analítico" run with every other filter at its default.
    std::shared_ptr<const report::FinishedReport> analiticoPages()
    {
        // Only the option is set; every other filter keeps its default.
        ReportFilters f;
        f.opcao = ReportOption::Analitico;
        ReportRun run(conn());
        run.prepare(f);
        report::ReportGenerator generator(run.report());
        // finish runs after every page is generated. The pages come back as a shared pointer, so
        // they outlive the run and the generator.
        generator.generateAll();
        run.finish();
        return generator.pages();
    }

    struct Word
    {
        // Zero-based page, counted from the <page tags in the output.
        int page;
        QRectF boxPt; // from the top-left corner of the paper
        QString text;
    };

    // The words of a PDF as poppler reads them.
    static std::vector<Word> pdfWords(const QString &file)
    {
        // Gives up after 300 s. A timeout or a nonzero exit returns no words, which the caller's
        // QVERIFY(!words.empty()) turns into a failure.
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
        if (!pdftotext.waitForFinished(300000) || pdftotext.exitCode() != 0)
            return {};
        // The alternation matches page openers and words in document order, so each word takes the
        // page of the last opener seen. page starts at -1 so that the first page is 0.
        static const QRegularExpression tag(QStringLiteral(
            "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        std::vector<Word> words;
        int page = -1;
        const QString xml = QString::fromUtf8(pdftotext.readAllStandardOutput());
        for (auto it = tag.globalMatch(xml); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(0).startsWith(QLatin1String("<page"))) {
                ++page;
                continue;
            }
            const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
            QString text = m.captured(5);
            // Turns the XML entities that pdftotext writes back into characters, so words compare
            // with the report's text.
            text.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&quot;"), QLatin1String("\""));
            words.push_back({page, box, text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"))});
        }
        return words;
    }

    // Converts millimetres measured from the printable area into points from the paper's left
    // edge: add 6.35 mm, then multiply by 72/25.4. For example, pt(15.9) = 22.25 × 72 / 25.4 ≈
    // 63.07 pt.
    static qreal pt(qreal printableMm) { return (printableMm + 6.35) * 72 / 25.4; }

    static QString inStock() { return QStringLiteral("le.cancelado = 0 AND le.expedido = 0 AND le.bloqueado = 0"); }

    // The cases for SIF origin and for addressed boxes apart change only how rows are shown or
    // split, so they expect the same boxes as the unfiltered run.
    static std::vector<Case> cases()
    {
        // The prefix for cases that narrow the in-stock boxes further.
        const QString s = inStock() + QStringLiteral(" AND ");
        return {
            {"unfiltered", [](ReportFilters &) {}, inStock()},
            {"SIF of the raw material's origin", [](ReportFilters &f) { f.listarSif = SifListing::OrigemMateriaPrima; }, inStock()},
            {"addressed boxes apart", [](ReportFilters &f) { f.agruparEnderecadas = true; }, inStock()},
            {"SIF list", [](ReportFilters &f) { f.sifText = QStringLiteral("1234\n4471"); }, s + "le.codigo_sif IN (1234, 4471)"},
            {"SIF list, SIF of the origin",
             [](ReportFilters &f) {
                 // The expected set still filters on the box's own codigo_sif, so the list picks
                 // the boxes while origin mode only changes the SIF a row shows.
                 f.sifText = QStringLiteral("1234");
                 f.listarSif = SifListing::OrigemMateriaPrima;
             },
             s + "le.codigo_sif = 1234"},
            {"company", [](ReportFilters &f) { f.set(CodeFilter::Empresa, 2); }, s + "a.codigo_empresa = 2"},
            // In a warehouse without shipped boxes that lack their exit date, which the filter refuses.
            {"base date",
             [](ReportFilters &f) {
                 // The expected condition has no in-stock terms, so shipped, cancelled and blocked
                 // boxes count whenever they were in the warehouse at the base moment.
                 f.set(CodeFilter::Almoxarifado, 101);
                 f.dataBase = true;
                 f.listarBloqueada = true;
                 // Noon 45 days back, matching "current_date - 45 + time '12:00'" in the expected
                 // condition.
                 f.dataBaseValue = QDateTime(QDate::currentDate().addDays(-45), QTime(12, 0));
             },
             "le.codigo_almoxarifado = 101 AND le.data_movimento <= current_date - 45 + time '12:00' AND "
             "(le.data_movimentacao_saida IS NULL OR le.data_movimentacao_saida > current_date - 45 + time '12:00')"},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails early when the environment that points the tests at a server is missing.
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        // Deletes first, so leftovers from an interrupted run do not break the inserts.
        dropFixture();
        adminExec(fixture());
    }
    void cleanupTestCase() { dropFixture(); }
    // Qt calls this before each test function and each data row, so every run gets a fresh
    // library.
    void init() { m_lib = testdb::openGlobalLibrary(); }
    void cleanup() { m_lib.reset(); }

    void analiticoListsTheBoxesOfEachRow_data()
    {
        // The row carries only an index; the test rebuilds cases() and picks its case by that
        // index.
        QTest::addColumn<int>("index");
        const auto all = cases();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[size_t(i)].name) << i;
    }
    void analiticoListsTheBoxesOfEachRow()
    {
        QFETCH(int, index);
        const Case c = cases()[size_t(index)];
        ReportFilters f;
        f.opcao = ReportOption::Analitico;
        c.set(f);
        // The keys use the same SIF mode as the run, so CODIGO_SIF compares like with like.
        const QHash<QString, QStringList> keys = boxKeys(f.listarSif == SifListing::OrigemMateriaPrima);

        ReportRun run(conn());
        run.prepare(f);
        report::Report &r = run.report();
        // The main box list and the list of addressed boxes, which holds boxes only when
        // agruparEnderecadas splits them off.
        const auto &srr = r.get<report::SubReport>(QStringLiteral("ppSRR"));
        const auto &enderecadas = r.get<report::SubReport>(QStringLiteral("ppSubReportRastreabilidadeEnderecadas"));
        static const char *const columns[] = {"CODIGO_PRODUTO", "DATA_PRODUCAO", "DATA_VALIDADE", "DATA_ETIQUETA", "CODIGO_SIF",
                                              "HABILITACAO",    "CODIGO_CAMARA", "CODIGO_PAIS",   "RASTREABILIDADE_ORIGINAL",
                                              "DATA_ABATE"};
        QHash<QString, int> listed; // box number: times listed
        int rows = 0;
        QStringList wrong;
        // Kept so the wrapper can call it and so it can be put back after generation.
        const auto handler = r.detail.beforePrint;
        r.detail.beforePrint = [&] {
            // The report's own handler runs first, so the checks see the state the row prints
            // with.
            handler();
            ++rows;
            QStringList rowKeys;
            for (const char *column : columns)
                rowKeys << text(r.pipeline->value(QLatin1String(column)));
            int count = 0;
            // Hidden lists are skipped, so only boxes that actually print are counted.
            for (const report::SubReport *list : {&srr, &enderecadas}) {
                if (!list->visible)
                    continue;
                report::DataPipeline &boxes = *list->report.pipeline;
                for (boxes.first(); !boxes.eof(); boxes.next()) {
                    const QString box = boxes.value(QStringLiteral("NUMERO_CAIXA")).toString();
                    ++count;
                    ++listed[box];
                    // An unknown box gets an empty key list, which never equals a row's ten keys,
                    // so it is reported too. The cap of five keeps the failure message short.
                    if (keys.value(box) != rowKeys && wrong.size() < 5)
                        wrong << QStringLiteral("box %1 (%2) under the row %3")
                                     .arg(box, keys.value(box).join(QLatin1Char('|')), rowKeys.join(QLatin1Char('|')));
                    // Index 6 is the chamber code. With agruparEnderecadas on, a box with a
                    // chamber must sit in the addressed list and a box without one in the main
                    // list.
                    const bool addressed = keys.value(box).value(6) != QLatin1String("<null>");
                    if (f.agruparEnderecadas && addressed != (list == &enderecadas) && wrong.size() < 5)
                        wrong << QStringLiteral("box %1 in the wrong list").arg(box);
                }
            }
            // The count of one row's lists must equal the row's CAIXAS.
            const int cx = r.pipeline->value(QStringLiteral("CAIXAS")).toInt();
            if (count != cx && wrong.size() < 5)
                wrong << QStringLiteral("%1 boxes listed under a row of Cx %2: %3").arg(count).arg(cx).arg(rowKeys.join(QLatin1Char('|')));
        };
        report::ReportGenerator generator(r);
        generator.generateAll();
        run.finish();
        // Puts the original handler back, since the wrapper captures this function's locals by
        // reference.
        r.detail.beforePrint = handler;

        // Guards against passing with no rows at all.
        QVERIFY(rows > 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        QStringList twice;
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            if (it.value() > 1)
                twice << it.key();
        }
        QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("listed more than once: ") + twice.join(QLatin1Char(' '))));
        // The boxes listed must be exactly the independent selection; the message names the set
        // differences both ways.
        const QSet<QString> expected = selected(c.where);
        const QSet<QString> got(listed.keyBegin(), listed.keyEnd());
        QVERIFY2(got == expected, qPrintable(QStringLiteral("missing: %1; extra: %2")
                                                 .arg(QStringList((expected - got).values()).join(QLatin1Char(' ')),
                                                      QStringList((got - expected).values()).join(QLatin1Char(' ')))));
    }

    // The product of 100 characters prints cut with "…" at its column's edge and overprints
    // nothing; its dates, at a midnight that daylight saving skipped in the tests' zone, print
    // as the server holds them, on its line and in its box list. Read back by poppler.
    void aLongDescriptionIsCutAtItsColumnAndItsDatesPrint()
    {
        // If the tests' time zone does not skip the fixture's midnight, the dates below would not
        // exercise the gap at all.
        QVERIFY2(!QDateTime(QDate(2018, 11, 4), QTime(0, 0)).isValid(), "the tests' zone should skip 2018-11-04 00:00");
        const auto pages = analiticoPages();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("r200.pdf"));
        // The temporary directory and the PDF are deleted when dir goes out of scope.
        report::writePdf(*pages, pdf);
        const std::vector<Word> words = pdfWords(pdf);
        QVERIFY(!words.empty());

        // The product's code printed as a word marks its row.
        const auto code = std::find_if(words.begin(), words.end(), [](const Word &w) { return w.text == QString::number(kLongProduct); });
        QVERIFY(code != words.end());
        std::vector<const Word *> line;
        // Words on the same page whose vertical centres lie within 1.5 pt of the code's form its
        // printed line.
        for (const Word &w : words)
            if (w.page == code->page && qAbs(w.boxPt.center().y() - code->boxPt.center().y()) < 1.5)
                line.push_back(&w);
        // Sorted left to right, so the description's words join in reading order.
        std::sort(line.begin(), line.end(), [](const Word *a, const Word *b) { return a->boxPt.left() < b->boxPt.left(); });
        QStringList description;
        QStringList printed;
        for (const Word *w : line) {
            printed << w->text;
            // The description column runs from pt(15.9), less 0.5 pt of slack, to pt(78.9). Each
            // of its words must end by pt(77.0) + 0.5, about 236.8 pt.
            if (w->boxPt.left() >= pt(15.9) - 0.5 && w->boxPt.left() < pt(78.9)) {
                description << w->text;
                QVERIFY2(w->boxPt.right() <= pt(15.9 + 61.1) + 0.5, qPrintable(w->text));
            }
            // No two words on the line may overlap by 0.5 pt or more. Disjoint rectangles give an
            // invalid intersection.
            for (const Word *other : line)
                QVERIFY2(other == w || !w->boxPt.intersected(other->boxPt).isValid()
                             || w->boxPt.intersected(other->boxPt).width() < 0.5,
                         qPrintable(w->text + QLatin1String(" over ") + other->text));
        }
        const QString cut = description.join(QLatin1Char(' '));
        // With the trailing "…" removed and trimmed, the printed text must be a prefix of the full
        // description.
        QVERIFY2(cut.endsWith(QStringLiteral("…")) && longDescription().startsWith(cut.chopped(1).trimmed()), qPrintable(cut));
        // Rules out a cut made far too early.
        QVERIFY2(cut.size() > 40, qPrintable(cut));
        // The production and label dates that the fixture set to the skipped midnight must both
        // print as that day, exactly twice on the line.
        QVERIFY2(printed.count(QStringLiteral("04/11/2018")) == 2, qPrintable(printed.join(QLatin1Char(' '))));

        // The first of the 300 boxes, found in its box list.
        const auto box = std::find_if(words.begin(), words.end(), [](const Word &w) { return w.text == QLatin1String("R200T990003"); });
        QVERIFY(box != words.end());
        // The box's date is the word on its line that ends left of the label and starts within 25
        // mm of it.
        const auto boxDate = std::find_if(words.begin(), words.end(), [&box](const Word &w) {
            return w.page == box->page && qAbs(w.boxPt.center().y() - box->boxPt.center().y()) < 1.5
                && w.boxPt.right() < box->boxPt.left() && w.boxPt.left() > box->boxPt.left() - 25 * 72 / 25.4;
        });
        QVERIFY(boxDate != words.end());
        QCOMPARE(boxDate->text, QStringLiteral("04/11/2018"));
    }

    // A box list that goes on on a new page names its row there by the row's whole line:
    // product, description, traceability code, dates, SIF, habilitation and chamber, with the
    // list's title and "(continuação)" where the row's quantities stand.
    void aContinuedListRepeatsItsRowsWholeLine()
    {
        const auto pages = analiticoPages();
        // The product column starts 0.8 mm and the quantities 232.6 mm into the printable area,
        // which itself starts 6.35 mm in.
        const float productLeftMm = float(6.35 + 0.8);
        const float quantitiesLeftMm = float(6.35 + 232.6);
        // Declared outside the page loop, so a continuation on a later page is compared with the
        // row printed on an earlier one.
        QString lastRow;
        int continued = 0;
        for (int p = 0; p < pages->pageCount(); ++p) {
            const auto page = pages->page(p);
            // The texts of each line that starts with a value in the product column (not the
            // column's heading).
            QMap<float, QMap<float, QString>> lines;
            QSet<float> rowTops;
            for (const report::DrawCommand &c : page->commands) {
                if (c.kind != report::DrawKind::Text)
                    continue;
                // A row's top is a 7 pt text at the product column's left edge with a 14 mm width.
                // This keeps the column heading out.
                if (qAbs(c.xMm - productLeftMm) < 0.01 && qAbs(c.widthMm - 14.0f) < 0.01 && pages->fonts[c.fontIndex].sizePt == 7)
                    rowTops.insert(c.yMm);
                // QMap orders by y and then by x, so each line reads top to bottom and left to
                // right.
                lines[c.yMm][c.xMm] = pages->resolvedText(*page, c);
            }
            for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
                if (!rowTops.contains(it.key()))
                    continue;
                QStringList identity;
                QString marker;
                // Texts left of the quantities column make up the row's identity. Of the texts at
                // or beyond it, the last one, the rightmost, becomes the marker.
                for (auto text = it->cbegin(); text != it->cend(); ++text) {
                    if (text.key() < quantitiesLeftMm)
                        identity << *text;
                    else
                        marker = *text;
                }
                const QString row = identity.join(QLatin1Char('|'));
                if (marker.endsWith(QStringLiteral("(continuação)"))) {
                    ++continued;
                    // A continuation must repeat the most recent full row's line exactly.
                    QCOMPARE(row, lastRow);
                    QVERIFY2(marker == QStringLiteral("Etiquetas (continuação)"), qPrintable(marker));
                } else {
                    lastRow = row;
                }
            }
        }
        // Without any continuation the checks above would pass vacuously.
        QVERIFY2(continued > 0, "the plant should have a box list that goes on on another page");
    }
};

// A full application object is created, as rendering the pages may need one.
QTEST_MAIN(TestBoxLists)
#include "tst_boxlists.moc"
