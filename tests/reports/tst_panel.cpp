#include "data/globallibrary.h"
#include "forms/numedit.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/query.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using namespace r200;

// The report window's filter panel over the test plant, driven with real keys.
class TestPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGlobal_Library> m_lib;
    std::unique_ptr<TF_RRastreabilidadeEstoqueFisicoProduto> m_window;
    QList<QPair<MessageService::Kind, QString>> m_messages;

    template <typename T = QWidget>
    T *w(const QString &name)
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    QLineEdit *edt(const QString &suffix) { return w<QLineEdit>(QStringLiteral("edt") + suffix); }
    QString txt(const QString &suffix) { return w<QLabel>(QStringLiteral("txt") + suffix)->text(); }

    QVariant scalar(const QString &text)
    {
        sql::Query q(m_lib->DBXConnection());
        q.setSql(text);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

    void openAs(const char *userVar, const char *passwordVar)
    {
        m_window.reset();
        m_lib = std::make_unique<TGlobal_Library>();
        m_lib->DBXConnection().setParam(QStringLiteral("Database"), qEnvironmentVariable("R200_SERVER_NAME"));
        m_lib->DBXConnection().setParam(QStringLiteral("User_Name"), qEnvironmentVariable(userVar));
        m_lib->DBXConnection().setParam(QStringLiteral("Password"), qEnvironmentVariable(passwordVar));
        m_lib->DBXConnection().open();
        Global_Library = m_lib.get();
        m_window = std::make_unique<TF_RRastreabilidadeEstoqueFisicoProduto>();
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Types a text into a code edit and leaves it with Tab, as a user does.
    void typeAndLeave(const QString &suffix, const QString &text)
    {
        QLineEdit *e = edt(suffix);
        e->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(e->hasFocus());
        e->setText(text); // as if pasted: the numeric edit's filter is tested on its own
        QTest::keyClick(e, Qt::Key_Tab);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        F_PesquisaGlobal7Report = new TF_PesquisaGlobal7Report();
        MessageService::setHandler([this](MessageService::Kind kind, const QString &text) { m_messages.append({kind, text}); });
    }
    void init()
    {
        m_messages.clear();
        openAs("R200_APP_USER", "R200_APP_PASSWORD");
    }
    void cleanup()
    {
        m_window.reset();
        Global_Library = nullptr;
        m_lib.reset();
    }
    void cleanupTestCase()
    {
        MessageService::setHandler({});
        delete F_PesquisaGlobal7Report;
        F_PesquisaGlobal7Report = nullptr;
    }

    void initialState()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto"));
        QCOMPARE(m_window->size(), QSize(597, 665));
        QVERIFY(edt(QStringLiteral("Empresa"))->hasFocus());
        const QStringList feminine = {"Empresa", "LinhaProduto", "Camara", "Pallet", "Etiqueta"};
        for (const QString &suffix : TF_RRastreabilidadeEstoqueFisicoProduto::sufixos()) {
            QVERIFY2(w<QToolButton>(QStringLiteral("btn") + suffix)->isEnabled(), qPrintable(suffix));
            if (suffix == QLatin1String("MixProduto")) {
                QVERIFY(!w<QLabel>(QStringLiteral("txtMixProduto"))->isVisible());
                continue;
            }
            QCOMPARE(txt(suffix), feminine.contains(suffix) ? QStringLiteral("<Todas>") : QStringLiteral("<Todos>"));
            QCOMPARE(edt(suffix)->text(), QStringLiteral("0"));
        }
        QVERIFY(qobject_cast<TNumEdit *>(edt(QStringLiteral("Empresa"))));
        QVERIFY(!qobject_cast<TNumEdit *>(edt(QStringLiteral("Etiqueta"))));
        // The mix edit starts editable although its box is unticked.
        QVERIFY(!edt(QStringLiteral("MixProduto"))->isReadOnly());
        for (const char *name : {"ckbTendal", "ckbDesossa", "ckbMiudos", "ckbSubProduto"})
            QVERIFY(w<QCheckBox>(QLatin1String(name))->isChecked());
        QCOMPARE(w<QCheckBox>(QStringLiteral("ckbDataBase"))->text(), QStringLiteral("        Data Base"));
        QCOMPARE(w<QCheckBox>(QStringLiteral("ckbDataAbate"))->text(), QStringLiteral("       Data Abate"));
        QCOMPARE(w<QCheckBox>(QStringLiteral("ckbListarCaixaProducaoBloqueda"))->text(),
                 QStringLiteral("Listar Caixas com Produção \"Bloqueada\""));
        for (const char *name : {"edtDataBase", "edtDataAbateIni", "edtDataAbateFim", "edtDataProducaoIni", "edtDataProducaoFim"}) {
            QVERIFY(!w<DateEdit>(QLatin1String(name))->isEnabled());
            QVERIFY(w<DateEdit>(QLatin1String(name))->isEmpty());
        }
        QCOMPARE(w<TNumEdit>(QStringLiteral("edtDiasEstoqueIni"))->text(), QStringLiteral("0"));
        QCOMPARE(w<TNumEdit>(QStringLiteral("edtDiasEstoqueFim"))->text(), QStringLiteral("9999"));
        QVERIFY(w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio1"))->isChecked());
        QVERIFY(w<QRadioButton>(QStringLiteral("cxRGListarSIF0"))->isChecked());
        QCOMPARE(w<QRadioButton>(QStringLiteral("cxRGListarSIF1"))->text(), QStringLiteral(" Origem Matéria-Prima"));
        // The grouping box starts disabled and unticked although the option is "Sintético".
        QVERIFY(!w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"))->isEnabled());
        QVERIFY(!w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"))->isChecked());
    }

    void enterFollowsTheTabOrder()
    {
        const QStringList order = {"edtEmpresa", "edtAlmoxarifado", "edtLinhaProduto", "edtCamara", "edtContrato",
                                   "edtConservacao", "edtProduto", "ckbMixProduto", "edtMixProduto", "edtPallet",
                                   "edtEtiqueta", "edtSIF", "ckbTendal"};
        edt(QStringLiteral("Empresa"))->setFocus();
        for (int i = 0; i + 1 < order.size(); ++i) {
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), order[i]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), order.last());
        QCOMPARE(w<QPlainTextEdit>(QStringLiteral("edtSIF"))->toPlainText(), QString()); // Enter made no line there
    }

    void checkBoxRules()
    {
        auto *mix = w<QCheckBox>(QStringLiteral("ckbMixProduto"));
        edt(QStringLiteral("MixProduto"))->setText(QStringLiteral("12"));
        QTest::mouseClick(mix, Qt::LeftButton, {}, QPoint(6, mix->height() / 2));
        QVERIFY(mix->isChecked());
        QCOMPARE(edt(QStringLiteral("MixProduto"))->text(), QString());
        QVERIFY(w<QLabel>(QStringLiteral("txtMixProduto"))->isVisible());
        QTest::mouseClick(mix, Qt::LeftButton, {}, QPoint(6, mix->height() / 2));
        QVERIFY(edt(QStringLiteral("MixProduto"))->isReadOnly());
        QVERIFY(!w<QToolButton>(QStringLiteral("btnMixProduto"))->isEnabled());
        QVERIFY(!w<QLabel>(QStringLiteral("txtMixProduto"))->isVisible());

        auto *base = w<QCheckBox>(QStringLiteral("ckbDataBase"));
        auto *blocked = w<QCheckBox>(QStringLiteral("ckbListarCaixaProducaoBloqueda"));
        base->click();
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataBase"))->isEnabled());
        QVERIFY(blocked->isChecked());
        w<DateEdit>(QStringLiteral("edtDataBase"))->setDate(QDate(2026, 1, 2));
        base->click();
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataBase"))->isEmpty());
        QVERIFY(blocked->isChecked()); // keeps its state

        auto *abate = w<QCheckBox>(QStringLiteral("ckbDataAbate"));
        abate->click();
        w<DateEdit>(QStringLiteral("edtDataAbateIni"))->setDate(QDate(2026, 1, 2));
        abate->click();
        abate->click();
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataAbateIni"))->isEnabled());
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataAbateIni"))->isEmpty());

        auto *agrupar = w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"));
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio0"))->click();
        QVERIFY(agrupar->isEnabled() && !agrupar->isChecked());
        agrupar->click();
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio2"))->click();
        QVERIFY(!agrupar->isEnabled() && agrupar->isChecked());
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio1"))->click();
        QVERIFY(!agrupar->isEnabled() && agrupar->isChecked());
    }

    void f3OnlyWhereItCounts()
    {
        // The mix edit's button is disabled while its box is unticked: nothing opens, no box.
        auto *mix = w<QCheckBox>(QStringLiteral("ckbMixProduto"));
        mix->click();
        mix->click();
        edt(QStringLiteral("MixProduto"))->setFocus();
        QTest::keyClick(edt(QStringLiteral("MixProduto")), Qt::Key_F3);
        QTest::keyClick(edt(QStringLiteral("Empresa")), Qt::Key_F2);
        QTest::keyClick(edt(QStringLiteral("Empresa")), Qt::Key_F4);
        QVERIFY(m_messages.isEmpty());
    }

    void descriptions_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");   // with a warning the label is emptied
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("warning");

        const QString nf = QStringLiteral("ATENÇÃO! %1 não localizad%2.Por favor verifique.");
        QTest::newRow("company found") << "Empresa" << "1" << "Frigorífico Vale Verde Ltda" << 1 << "";
        QTest::newRow("company emptied: the masculine all-caption") << "Empresa" << "" << "<Todos>" << 0 << "";
        QTest::newRow("company not found") << "Empresa" << "9" << "" << 0 << nf.arg("Empresa", "o");
        QTest::newRow("two zeros are looked up") << "Empresa" << "00" << "" << 0 << nf.arg("Empresa", "o");
        QTest::newRow("blanks read as all") << "Almoxarifado" << "   " << "<Todos>" << 0 << "";
        QTest::newRow("warehouse") << "Almoxarifado" << "202" << "Estoque Terceiros" << 202 << "";
        QTest::newRow("line: the stored key is its sequence") << "LinhaProduto" << "20" << "Bovinos - Desossa Resfriados" << 2 << "";
        QTest::newRow("chamber") << "Camara" << "11" << "Câmara de Resfriamento 1 - 11" << 11 << "";
        QTest::newRow("no chamber") << "Camara" << "-1" << " <Sem Câmara>" << -1 << "";
        QTest::newRow("no contract") << "Contrato" << "-1" << " <Sem Contrato>" << -1 << "";
        QTest::newRow("contract") << "Contrato" << "2" << "Contrato 2 - Rússia" << 2 << "";
        QTest::newRow("preservation: feminine all-caption") << "Conservacao" << "0" << "<Todas>" << 0 << "";
        QTest::newRow("preservation not found") << "Conservacao" << "99" << "" << 0 << nf.arg("Conservacao", "a");
        QTest::newRow("product") << "Produto" << "1002" << "Quarto Dianteiro Bovino" << 1002 << "";
        QTest::newRow("mix") << "MixProduto" << "1" << "Mix Churrasco" << 1 << "";
        QTest::newRow("destination") << "Destino" << "1600" << "China" << 1600 << "";
        QTest::newRow("-1 elsewhere is not found") << "Destino" << "-1" << "" << 0 << nf.arg("Destino", "o");
        QTest::newRow("production order") << "OrdemProducao" << "1" << "Programação 1 - 19/06/2026" << 1 << "";
        QTest::newRow("production order not found") << "OrdemProducao" << "999999" << "" << 0 << nf.arg("OrdemProducao", "a");
        QTest::newRow("sales order needs a destination") << "OrdemVenda" << "1" << "" << 0 << nf.arg("OrdemVenda", "o");
        QTest::newRow("sales order") << "OrdemVenda" << "2" << "Contrato 2 - Rússia" << 2 << "";
    }
    void descriptions()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        typeAndLeave(suffix, text);
        QTEST(txt(suffix), "label");
        QTEST(TF_RRastreabilidadeEstoqueFisicoProduto::storedKey(edt(suffix)), "key");
        if (warning.isEmpty()) {
            QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        } else {
            QCOMPARE(m_messages.value(0).first, MessageService::Kind::Warning);
            QCOMPARE(m_messages.value(0).second, warning);
        }
        QCOMPARE(edt(suffix)->text(), text); // the edit keeps its text
    }

    void datesAsDescriptions()
    {
        typeAndLeave(QStringLiteral("Pallet"), QStringLiteral("1"));
        QCOMPARE(txt(QStringLiteral("Pallet")),
                 scalar(QStringLiteral("SELECT to_char(data_abertura, 'DD/MM/YYYY HH24:MI:SS') FROM veska_pcp.pallet WHERE id_pallet = 1")).toString());
        typeAndLeave(QStringLiteral("Etiqueta"), QStringLiteral("1000001"));
        QCOMPARE(txt(QStringLiteral("Etiqueta")),
                 scalar(QStringLiteral("SELECT pr.descricao || '-' || to_char(le.data_producao, 'DD/MM/YYYY') FROM veska_pcp.lote_entrada le "
                                       "JOIN veska_ven.produto pr USING (sequencial_produto) WHERE le.numero_caixa = '1000001'")).toString());
    }

    void pastedTextIsAConversionError()
    {
        typeAndLeave(QStringLiteral("Conservacao"), QStringLiteral("2"));
        typeAndLeave(QStringLiteral("Conservacao"), QStringLiteral("12abc"));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].first, MessageService::Kind::Error);
        QVERIFY(m_messages[0].second.contains(QStringLiteral("12abc")));
        QCOMPARE(txt(QStringLiteral("Conservacao")), QStringLiteral("Congelado")); // kept
        QCOMPARE(TF_RRastreabilidadeEstoqueFisicoProduto::storedKey(edt(QStringLiteral("Conservacao"))), 2);
        typeAndLeave(QStringLiteral("Etiqueta"), QStringLiteral("99999999999"));
        QCOMPARE(m_messages.size(), 2); // more digits than a 32-bit integer holds
    }

    void companyFillsTheDefaultWarehouse()
    {
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("2"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("201"));
        QCOMPARE(txt(QStringLiteral("Almoxarifado")), QStringLiteral("Estoque Central Serra Alta"));
        // A warehouse chosen by hand is replaced the next time the company is left.
        typeAndLeave(QStringLiteral("Almoxarifado"), QStringLiteral("202"));
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("2"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("201"));
        // A company without parameters: warehouse 0 and the all-caption.
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("3"));
        QCOMPARE(static_cast<TNumEdit *>(edt(QStringLiteral("Almoxarifado")))->Value(), 0.0L);
        QCOMPARE(txt(QStringLiteral("Almoxarifado")), QStringLiteral("<Todos>"));
        // Company 0: the session's company decides.
        m_lib->SetEmpresa(1);
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("0"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("101"));
        QVERIFY(m_messages.isEmpty());
        // A company not found stops before the warehouse.
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("9"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("101"));
    }

    void companyTheUserMayNotSee()
    {
        openAs("R200_APP2_USER", "R200_APP2_PASSWORD");
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("2"));
        QCOMPARE(m_messages.value(0).second, QStringLiteral("ATENÇÃO! Empresa não localizado.Por favor verifique."));
    }
};

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
