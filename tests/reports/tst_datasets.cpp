/*
 * Runs the traceability datasets against the test plant. For each filter case, the summary's
 * CAIXAS total and its box stream must both equal an independent count over the box table. When
 * the case names a segment, the statement text must also carry that segment's marker. Further
 * tests cover reuse of one DadosRastreabilidade object across runs, values passed to the cursor as
 * bound parameters, a fractional company code, each box's destination under two logins, and the
 * summary's header columns. init opens a library for each test and cleanup drops it; reads run
 * inside a ReadSnapshot.
 */
#include "globallibrarydb.h"
#include "data/globallibrary.h"
#include "platform/sql/streamcursor.h"
#include "platform/sql/query.h"
#include "platform/sql/snapshot.h"
#include "reports/datasets.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <functional>

using namespace r200;

// The report's statements against the test plant, each filter checked against an independent
// count over the box table.
class TestDatasets : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGlobal_Library> m_lib;

    sql::Connection &conn() { return m_lib->DBXConnection(); }

    QVariant scalar(const QString &text)
    {
        sql::Query q(conn());
        q.setSql(text);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

    // Boxes that the report lists with every filter at its default, narrowed by `extra`.
    int independentCount(const QString &extra)
    {
        // Product and line are inner joins, like the report's default scope. Everything else is a
        // LEFT join, so boxes without a warehouse, chamber, order, country or item still count.
        // `extra` sits in parentheses so an OR inside it stays under the AND.
        return scalar(QStringLiteral(
                          "SELECT count(*) FROM veska_pcp.lote_entrada le"
                          "  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto"
                          "  JOIN veska_ven.linha l ON l.sequencial_linha = p.sequencial_linha"
                          "  LEFT JOIN veska_mat.almoxarifado a ON a.codigo_almoxarifado = le.codigo_almoxarifado"
                          "  LEFT JOIN veska_mat.camara c ON c.id_camara = le.id_camara"
                          "  LEFT JOIN veska_ven.ordem_venda o ON o.id_ordem_venda = le.id_ordem_venda"
                          "  LEFT JOIN veska_fis.pais pa ON pa.id_pais = o.pais_destino"
                          "  LEFT JOIN veska_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp"
                          " WHERE le.data_producao::date BETWEEN current_date - 9999 AND current_date AND (")
                      + extra + QStringLiteral(")"))
            .toInt();
    }

    // set receives the test object, so a case can look up live values such as anyInStock while it
    // runs.
    struct Case
    {
        const char *name;
        std::function<void(TestDatasets &, ReportFilters &)> set;
        QString where; // over the default in-stock, unblocked boxes
        QString segment; // switched on in the summary's text
    };

    static QString inStock() { return QStringLiteral("le.cancelado = 0 AND le.expedido = 0 AND le.bloqueado = 0"); }

    // Not static, because the lambdas call member functions through the test object passed in.
    std::vector<Case> cases()
    {
        const QString s = inStock() + QStringLiteral(" AND ");
        return {
            {"defaults", [](auto &, auto &) {}, inStock(), QString()},
            {"company", [](auto &, auto &f) { f.set(CodeFilter::Empresa, 2); }, s + "a.codigo_empresa = 2", "P_CODIGO_EMPRESA"},
            {"warehouse", [](auto &, auto &f) { f.set(CodeFilter::Almoxarifado, 101); }, s + "le.codigo_almoxarifado = 101", "P_ALMOXARIFADO"},
            {"line by its stored key", [](auto &, auto &f) { f.set(CodeFilter::LinhaProduto, 20); f[CodeFilter::LinhaProduto].storedKey = 2; },
             s + "p.sequencial_linha = 2", "P_LINHA"},
            {"chamber", [](auto &, auto &f) { f.set(CodeFilter::Camara, 11); }, s + "c.codigo_camara = 11", "P_CAMARA"},
            {"no chamber", [](auto &, auto &f) { f.set(CodeFilter::Camara, -1); }, s + "le.id_camara IS NULL", "P_SEM_CAMARA"},
            {"chamber below -1 adds nothing", [](auto &, auto &f) { f.set(CodeFilter::Camara, -2); }, inStock(), QString()},
            {"no contract", [](auto &, auto &f) { f.set(CodeFilter::Contrato, -1); }, s + "le.id_ordem_venda IS NULL", "SEM_CONTRATO"},
            {"contract", [](auto &t, auto &f) { f.set(CodeFilter::Contrato, t.anyInStock("id_ordem_venda")); },
             s + "le.id_ordem_venda = (" + anyInStockSql("id_ordem_venda") + ")", "P_CONTRATO"},
            {"sales order", [](auto &t, auto &f) { f.set(CodeFilter::OrdemVenda, t.anyInStock("id_ordem_venda")); },
             s + "le.id_ordem_venda = (" + anyInStockSql("id_ordem_venda") + ")", "P_ORDEM_VENDA"},
            {"preservation type", [](auto &, auto &f) { f.set(CodeFilter::Conservacao, 2); }, s + "p.id_tipo_conservacao = 2",
             "P_ID_TIPO_CONSERVACAO"},
            {"product", [](auto &t, auto &f) { f.set(CodeFilter::Produto, t.scalar("SELECT min(codigo_produto) FROM veska_ven.produto").toDouble()); },
             s + "p.codigo_produto = (SELECT min(codigo_produto) FROM veska_ven.produto)", QString()},
            {"pallet", [](auto &t, auto &f) { f.set(CodeFilter::Pallet, t.anyInStock("id_pallet")); },
             s + "le.id_pallet = (" + anyInStockSql("id_pallet") + ")", "P_PALLET"},
            {"label as text", [](auto &t, auto &f) { f[CodeFilter::Etiqueta].text = t.scalar(anyInStockSql("numero_caixa")).toString(); },
             s + "le.numero_caixa = (" + anyInStockSql("numero_caixa") + ")", "P_ETIQUETA"},
            {"label 0 adds nothing", [](auto &, auto &f) { f[CodeFilter::Etiqueta].text = QStringLiteral("0"); }, inStock(), QString()},
            {"destination", [](auto &, auto &f) { f.set(CodeFilter::Destino, 1600); }, s + "pa.codigo_pais = 1600", "P_DESTINO"},
            {"production order",
             [](auto &t, auto &f) { f.set(CodeFilter::OrdemProducao, t.scalar("SELECT min(i.id_tabela_pcp) FROM veska_pcp.lote_entrada le JOIN veska_pcp.item_tabela_pcp i USING (id_item_tabela_pcp)").toDouble()); },
             s + "i.id_tabela_pcp = (SELECT min(i.id_tabela_pcp) FROM veska_pcp.lote_entrada le JOIN veska_pcp.item_tabela_pcp i USING (id_item_tabela_pcp))",
             "P_ORDEM_PRODUCAO"},
            {"only Tendal", [](auto &, auto &f) { f.desossa = f.miudos = f.subProduto = false; },
             s + "p.tipo_classificacao = 'CCO'", QString()},
            {"blocked boxes too", [](auto &, auto &f) { f.listarBloqueada = true; }, "le.cancelado = 0 AND le.expedido = 0", QString()},
            {"only chambers available for sale", [](auto &, auto &f) { f.somenteDisponivel = true; },
             s + "coalesce(c.nao_disponivel_venda, 0) = 0", "P_DISPONIVEL_VENDA"},
            {"production dates, whole days",
             [](auto &, auto &f) {
                 // Whole days: the expected condition casts data_producao to a date, so a box
                 // counts at any time of day inside the bounds.
                 f.dataProducao = true;
                 f.dataProducaoIni = QDate::currentDate().addDays(-60);
                 f.dataProducaoFim = QDate::currentDate().addDays(-30);
             },
             s + "le.data_producao::date BETWEEN current_date - 60 AND current_date - 30", "P_DATA"},
            {"slaughter dates",
             [](auto &, auto &f) {
                 f.dataAbate = true;
                 f.dataAbateIni = QDate::currentDate().addDays(-90);
                 f.dataAbateFim = QDate::currentDate().addDays(-10);
             },
             s + "le.data_abate::date BETWEEN current_date - 90 AND current_date - 10", "P_DATA_ABATE"},
            {"stock days 10 to 40", [](auto &, auto &f) { f.diasEstoqueIni = 10; f.diasEstoqueFim = 40; },
             s + "current_date - le.data_producao::date BETWEEN 10 AND 40", QString()},
            {"mix of products",
             [](auto &, auto &f) {
                 // Sequences 1 to 7, matching "BETWEEN 1 AND 7" in the expected condition; the
                 // list applies only once its flag is on.
                 for (int seq : {1, 2, 3, 4, 5, 6, 7})
                     f.flags.listaMixProduto.append(double(seq));
                 f.flags.vUtilizaFiltroMixProduto = true;
             },
             s + "le.sequencial_produto BETWEEN 1 AND 7", "P_MIX_PRODUTO"},
            {"SIF list",
             [](auto &, auto &f) {
                 // A single SIF in the list, with its flag switched on.
                 f.flags.listaSIF.append(1234.0);
                 f.flags.vUtilizaFiltroSIF = true;
             },
             s + "le.codigo_sif = 1234", QString()},
            {"SIF list with no valid line lists nothing",
             [](auto &, auto &f) { f.flags.vUtilizaFiltroSIF = true; },
             "false", QString()},
            {"base date: in stock then, shipped or not",
             [](auto &, auto &f) {
                 // Switched on through the flag rather than through dataBase. listarBloqueada is
                 // set too, and the expected condition has no in-stock terms.
                 f.flags.vUtilizaFiltroDataBase = true;
                 f.listarBloqueada = true;
                 f.dataBaseValue = QDateTime(QDate::currentDate().addDays(-45), QTime(12, 0));
             },
             "le.data_movimento <= current_date - 45 + time '12:00' AND (le.data_movimentacao_saida IS NULL OR "
             "le.data_movimentacao_saida > current_date - 45 + time '12:00')",
             "P_DATA_BASE"},
        };
    }

    // The same subquery appears in the expected conditions, so the value the filter gets and the
    // condition it is checked against always agree.
    static QString anyInStockSql(const char *column)
    {
        return QStringLiteral("SELECT min(%1) FROM veska_pcp.lote_entrada WHERE cancelado = 0 AND expedido = 0 AND bloqueado = 0")
            .arg(QLatin1String(column));
    }
    // With no in-stock box the minimum is null, which becomes 0.0 here.
    double anyInStock(const char *column) { return scalar(anyInStockSql(column)).toDouble(); }

    // Boxes of the summary (the sum of its Cx) and of the box stream, read side by side.
    struct Totals
    {
        // The sum of the summary's CAIXAS.
        int caixas = 0;
        // The boxes streamed under the rows, duplicates included.
        int listadas = 0;
        // Distinct box numbers; fewer than listadas means some box was streamed twice.
        QSet<QString> numeros;
    };

    // Pages of a few rows, so that the walk crosses many of them on the small plant.
    Totals read(DadosRastreabilidade &dados, const ReportFilters &f)
    {
        // The snapshot is declared before the cursor is opened, and close runs before the snapshot
        // is destroyed.
        sql::ReadSnapshot snapshot(conn(), QStringLiteral("sessão perdida"));
        // A small page size, so the walk must fetch page after page on the small plant.
        dados.cursor().setPageRows(2, 5);
        dados.open(f, true);
        Totals t;
        ResumoPipeline &resumo = dados.Q_Rastreabilidade();
        // Each summary row's boxes are read before moving on, so the summary and the box stream
        // advance side by side.
        for (resumo.first(); !resumo.eof(); resumo.next()) {
            t.caixas += resumo.value(QStringLiteral("CAIXAS")).toInt();
            for (const ResumoPipeline::Caixa &c : resumo.caixas()) {
                ++t.listadas;
                t.numeros.insert(c.numero.toString());
            }
        }
        dados.close();
        return t;
    }

private Q_SLOTS:
    void init()
    {
        // Checked before every test, since this class has no initTestCase.
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        m_lib = testdb::openGlobalLibrary();
    }
    void cleanup() { m_lib.reset(); }

    void summaryFollowsEachFilter_data()
    {
        QTest::addColumn<int>("index");
        const auto all = cases();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[size_t(i)].name) << i;
    }
    void summaryFollowsEachFilter()
    {
        QFETCH(int, index);
        const Case c = cases()[size_t(index)];
        ReportFilters f;
        c.set(*this, f);
        DadosRastreabilidade dados(conn());
        const Totals t = read(dados, f);
        const int expected = independentCount(c.where);
        QCOMPARE(t.caixas, expected);
        if (!c.segment.isEmpty())
            QVERIFY(dados.statement().sqlText().contains(QStringLiteral("/*") + c.segment + QStringLiteral("(I)*/")));
        // The box stream holds the same boxes, each once, those without a warehouse too.
        QCOMPARE(t.listadas, expected);
        QCOMPARE(int(t.numeros.size()), expected);
    }

    // Reuses one object: a narrow run followed by a default run must give the full count, and the
    // statement must no longer carry the company marker.
    void nothingOfAnEarlierRunLeaks()
    {
        DadosRastreabilidade dados(conn());
        ReportFilters narrow;
        narrow.set(CodeFilter::Empresa, 2);
        narrow.set(CodeFilter::Camara, -1);
        read(dados, narrow);
        ReportFilters defaults;
        QCOMPARE(read(dados, defaults).caixas, independentCount(inStock()));
        QVERIFY(!dados.statement().sqlText().contains(QStringLiteral("/*P_CODIGO_EMPRESA(I)*/")));
    }

    // Every value reaches the cursor's statement as a bound parameter, lists as one array: a
    // text with quotes and "%" and a date come back unchanged, and the statement's text holds
    // none of them.
    void valuesReachTheCursorBound()
    {
        sql::Query q(conn());
        // A = -1.5 gives 2 - (-1.5) = 3.5. G binds an empty list, whose array_length is NULL in
        // PostgreSQL. D holds a quote, "%" and "--:A", which would read as a comment or a
        // placeholder if it were spliced into the text.
        q.setSql(QStringLiteral("SELECT 2 - :'A'::numeric A, :B::date B, :C::timestamp C, :D::text D, :E::numeric E,"
                                " 1234 = ANY (:F::numeric[]) F, array_length(:G::numeric[], 1) G"));
        const QString text = QStringLiteral("O'Brien; 100% --:A");
        q.setParam(QStringLiteral("A"), -1.5);
        q.setParam(QStringLiteral("B"), QDate(2026, 12, 15));
        q.setParam(QStringLiteral("C"), QDateTime(QDate(2026, 2, 3), QTime(12, 30, 5)));
        q.setParam(QStringLiteral("D"), text);
        q.setParam(QStringLiteral("E"), QVariant());
        q.setParam(QStringLiteral("F"), QVariantList{4471.0, 1234.0});
        q.setParam(QStringLiteral("G"), QVariantList{});
        QByteArray declared;
        // Captures the DECLARE statement the cursor sends. The hook is cleared right after
        // opening, so no later statement writes through the captured reference.
        conn().setBeforeStatement([&](const QByteArray &statement) {
            if (statement.startsWith("DECLARE"))
                declared = statement;
        });
        sql::ReadSnapshot snapshot(conn(), QStringLiteral("sessão perdida"));
        sql::StreamCursor cursor(conn());
        cursor.open(q);
        conn().setBeforeStatement({});
        // D is the fourth parameter, so it appears as "$4::text". None of the literal values may
        // appear in the statement text.
        QVERIFY2(declared.contains("$4::text") && !declared.contains("Brien") && !declared.contains("2026")
                     && !declared.contains("4471"),
                 declared.constData());
        QCOMPARE(cursor.value(0, cursor.indexOf(QStringLiteral("A"))).toDouble(), 3.5);
        QCOMPARE(cursor.value(0, cursor.indexOf(QStringLiteral("B"))).toDate(), QDate(2026, 12, 15));
        // The timestamp comes back as UTC with the same wall-clock time it was bound with.
        QCOMPARE(cursor.value(0, cursor.indexOf(QStringLiteral("C"))).toDateTime(), QDateTime(QDate(2026, 2, 3), QTime(12, 30, 5), Qt::UTC));
        QCOMPARE(cursor.value(0, cursor.indexOf(QStringLiteral("D"))).toString(), text);
        QVERIFY(cursor.value(0, cursor.indexOf(QStringLiteral("E"))).isNull());
        QCOMPARE(cursor.value(0, cursor.indexOf(QStringLiteral("F"))).toBool(), true);
        QVERIFY(cursor.value(0, cursor.indexOf(QStringLiteral("G"))).isNull()); // an empty array
    }

    // A fractional company code matches no company instead of failing.
    void fractionalCompanyMatchesNothing()
    {
        DadosRastreabilidade dados(conn());
        ReportFilters f;
        f.set(CodeFilter::Empresa, 1.5);
        // A company code of 1.5 matches no company and lists no boxes.
        QCOMPARE(read(dados, f).caixas, 0);
    }

    // Each box is listed once, under the destination its sales order has as the session sees
    // it: the order's country; none for a box without an order, for an order without a
    // country, and for an order of a company the login does not see (a box of company 1
    // reserved to an order of company 2, for the login restricted to company 1).
    void eachBoxUnderItsDestination_data()
    {
        QTest::addColumn<int>("account");
        QTest::newRow("login of every company") << int(testdb::Account::App);
        QTest::newRow("login of company 1 alone") << int(testdb::Account::App2);
    }
    void eachBoxUnderItsDestination()
    {
        QFETCH(int, account);
        // Gives an in-stock box of company 1 an order of company 2 that has a destination country.
        testdb::Connection admin(testdb::Account::Admin);
        R200_DB_VERIFY(admin.error());
        const QString box = QStringLiteral(
            "SELECT min(le.id_lote_entrada) FROM veska_pcp.lote_entrada le"
            "  JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado)"
            " WHERE a.codigo_empresa = 1 AND le.cancelado = 0 AND le.expedido = 0 AND le.bloqueado = 0");
        const QVariant boxId = admin.value(box);
        const QVariant order = admin.value(QStringLiteral("SELECT min(id_ordem_venda) FROM veska_ven.ordem_venda"
                                                          " WHERE codigo_empresa = 2 AND pais_destino IS NOT NULL"));
        QVERIFY(boxId.isValid() && order.isValid());
        // The box's previous order is kept so that the scope guard can restore it, even when a
        // check leaves the test early.
        const QVariant orderBefore =
            admin.value(QStringLiteral("SELECT id_ordem_venda FROM veska_pcp.lote_entrada WHERE id_lote_entrada = ?"), {boxId});
        R200_DB_VERIFY(admin.exec(QStringLiteral("UPDATE veska_pcp.lote_entrada SET id_ordem_venda = ? WHERE id_lote_entrada = ?"),
                                  {order, boxId}));
        const auto restore = qScopeGuard([&] {
            admin.exec(QStringLiteral("UPDATE veska_pcp.lote_entrada SET id_ordem_venda = ? WHERE id_lote_entrada = ?"),
                       {orderBefore, boxId});
        });

        // Replaces the library opened in init with one logged in under the row's account.
        m_lib = testdb::openGlobalLibrary(testdb::Account(account));
        QHash<QString, QVariant> expected;
        {
            sql::Query q(conn());
            // The expected destinations are queried through the same login, so they reflect what
            // that session can see.
            q.setSql(QStringLiteral("SELECT le.numero_caixa, pa.codigo_pais FROM veska_pcp.lote_entrada le"
                                    "  JOIN veska_ven.produto p ON p.sequencial_produto = le.sequencial_produto"
                                    "  JOIN veska_ven.linha l ON l.sequencial_linha = p.sequencial_linha"
                                    "  LEFT JOIN veska_ven.ordem_venda o ON o.id_ordem_venda = le.id_ordem_venda"
                                    "  LEFT JOIN veska_fis.pais pa ON pa.id_pais = o.pais_destino"
                                    " WHERE le.data_producao::date BETWEEN current_date - 9999 AND current_date AND ")
                     + inStock());
            q.open();
            for (q.first(); !q.eof(); q.next())
                expected.insert(q.field(0).asString(), q.field(1).value());
        }
        QHash<QString, QVariant> listed;
        {
            sql::ReadSnapshot snapshot(conn(), QStringLiteral("sessão perdida"));
            DadosRastreabilidade dados(conn());
            dados.open(ReportFilters(), true);
            ResumoPipeline &resumo = dados.Q_Rastreabilidade();
            for (resumo.first(); !resumo.eof(); resumo.next()) {
                for (const ResumoPipeline::Caixa &c : resumo.caixas()) {
                    // A box streamed under two rows fails at once.
                    QVERIFY2(!listed.contains(c.numero.toString()), qPrintable(c.numero.toString()));
                    listed.insert(c.numero.toString(), resumo.value(QStringLiteral("CODIGO_PAIS")));
                }
            }
            dados.close();
        }
        QCOMPARE(listed.size(), expected.size());
        const QString moved = admin.value(QStringLiteral("SELECT numero_caixa FROM veska_pcp.lote_entrada WHERE id_lote_entrada = ?"),
                                          {boxId}).toString();
        // The moved box shows no destination only for the login limited to company 1.
        QCOMPARE(listed.value(moved).isNull(), account == int(testdb::Account::App2));
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            QVERIFY2(listed.contains(it.key()), qPrintable(it.key()));
            // Both sides must agree on whether the destination is null and, when it is not, on its
            // numeric value.
            QVERIFY2(listed.value(it.key()).isNull() == it.value().isNull()
                         && (it.value().isNull() || listed.value(it.key()).toDouble() == it.value().toDouble()),
                     qPrintable(it.key()));
        }
    }

    void summaryColumns()
    {
        sql::ReadSnapshot snapshot(conn(), QStringLiteral("sessão perdida"));
        DadosRastreabilidade dados(conn());
        ReportFilters f;
        // The same object is opened again below without closing first.
        dados.open(f, false);
        ResumoPipeline &resumo = dados.Q_Rastreabilidade();
        QVERIFY(!resumo.eof());
        QCOMPARE(resumo.value(QStringLiteral("P_EMPRESA")).toString(), QStringLiteral("(0) - Todas "));
        // USUARIO must be the application login named in the environment.
        QCOMPARE(resumo.value(QStringLiteral("USUARIO")).toString(), qEnvironmentVariable("R200_APP_USER"));
        f.set(CodeFilter::Empresa, 1);
        dados.open(f, false);
        QCOMPARE(resumo.value(QStringLiteral("P_EMPRESA")).toString(), QStringLiteral("( 01) - Frigorífico Vale Verde Ltda"));
        // Home market rows read a blank and "Mercado Interno".
        bool homeMarket = false;
        // Continues from the row where the reopened run stands.
        for (; !resumo.eof(); resumo.next()) {
            if (resumo.value(QStringLiteral("CODIGO_PAIS")).isNull()) {
                QCOMPARE(resumo.value(QStringLiteral("DESCRICAO_PAIS")).toString(), QStringLiteral(" Mercado Interno"));
                homeMarket = true;
            }
        }
        // At least one home-market row must exist, so the check above has actually run.
        QVERIFY(homeMarket);
        dados.close();
    }
};

// Needs no GUI application object, unlike the report and PDF tests.
QTEST_GUILESS_MAIN(TestDatasets)
#include "tst_datasets.moc"
