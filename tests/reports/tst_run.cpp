#include "data/globallibrary.h"
#include "forms/numedit.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/query.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace r200;

// The run of the report window, through to the PDF, over the test plant.
class TestRun : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGlobal_Library> m_lib;
    std::unique_ptr<TF_RRastreabilidadeEstoqueFisicoProduto> m_window;
    QList<QPair<MessageService::Kind, QString>> m_messages;
    QTemporaryDir m_dir;

    template <typename T = QWidget>
    T *w(const QString &name)
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }

    QVariant scalar(const QString &text)
    {
        sql::Query q(m_lib->DBXConnection());
        q.setSql(text);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

    // Runs the report to a PDF and returns its text as pdftotext -layout reads it.
    QString runToText()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("r200.pdf"));
        QFile::remove(pdf);
        m_window->executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Saida::PdfFile, pdf);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(60000))
            qFatal("pdftotext did not finish");
        return QString::fromUtf8(p.readAllStandardOutput());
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
        m_lib = std::make_unique<TGlobal_Library>();
        m_lib->DBXConnection().setParam(QStringLiteral("Database"), qEnvironmentVariable("R200_SERVER_NAME"));
        m_lib->DBXConnection().setParam(QStringLiteral("User_Name"), qEnvironmentVariable("R200_APP_USER"));
        m_lib->DBXConnection().setParam(QStringLiteral("Password"), qEnvironmentVariable("R200_APP_PASSWORD"));
        m_lib->DBXConnection().open();
        Global_Library = m_lib.get();
        m_window = std::make_unique<TF_RRastreabilidadeEstoqueFisicoProduto>();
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

    void synteticReportWithDefaults()
    {
        const QString text = runToText();
        QVERIFY2(text.contains(QStringLiteral("Rastreabilidade - Estoque Físico Produto (Sintético)")), qPrintable(text.left(2000)));
        QVERIFY(text.contains(QStringLiteral("(0) - Todas")));
        QVERIFY(text.contains(QStringLiteral("Página 1 de ")));
        QVERIFY(!text.contains(QStringLiteral("Etiquetas")));
        QVERIFY(m_messages.isEmpty());
        qInfo().noquote() << text.left(6000);
    }
};

QTEST_MAIN(TestRun)
#include "tst_run.moc"
