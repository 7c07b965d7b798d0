#include "lookup/comparacao.h"

#include <QTest>

using namespace r200;

// The comparison both lookup dialogs build: what reaches the statement text and what is bound.
class TestComparacao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whereLine_data()
    {
        QTest::addColumn<QString>("coluna");
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("caixa");
        QTest::addColumn<QString>("operador");
        QTest::addColumn<QString>("linha");
        const int texto = int(TipoColuna::Texto), numero = int(TipoColuna::Numero), data = int(TipoColuna::Data);
        const int mai = int(Caixa::Maiusculas), min = int(Caixa::Minusculas), ident = int(Caixa::Identico);
        QTest::newRow("text, upper case, pattern") << "Razão Social" << texto << mai << "Contendo"
                                                   << "WHERE upper(\"Razão Social\") LIKE :PALAVRA";
        QTest::newRow("text, lower case, equal") << "nome" << texto << min << "=" << "WHERE lower(\"nome\") = :PALAVRA";
        QTest::newRow("number, pattern on its text form") << "codigo" << numero << mai << "Iniciado"
                                                           << "WHERE upper(\"codigo\"::text) LIKE :PALAVRA";
        QTest::newRow("number, comparison as numbers whatever the case")
            << "codigo" << numero << mai << "<=" << "WHERE \"codigo\" <= CAST(:PALAVRA AS numeric)";
        QTest::newRow("date, identical, on its own type") << "data" << data << ident << ">"
                                                          << "WHERE \"data\" > CAST(:PALAVRA AS date)";
        QTest::newRow("quote inside the column name is doubled")
            << "a\"b; DROP TABLE x; --" << texto << ident << "<>" << "WHERE \"a\"\"b; DROP TABLE x; --\" <> :PALAVRA";
    }
    void whereLine()
    {
        QFETCH(QString, coluna);
        QFETCH(int, tipo);
        QFETCH(int, caixa);
        QFETCH(QString, operador);
        QFETCH(QString, linha);
        const QString tipoSql = TipoColuna(tipo) == TipoColuna::Data ? QStringLiteral("date") : QString();
        QCOMPARE(LinhaWhere(coluna, TipoColuna(tipo), tipoSql, Caixa(caixa), operador), linha);
    }

    void predicateAndCase_data()
    {
        QTest::addColumn<QString>("operador");
        QTest::addColumn<QString>("palavra");
        QTest::addColumn<int>("caixa");
        QTest::addColumn<QString>("valor");
        QTest::newRow("Iniciado adds % after") << "Iniciado" << "ab" << int(Caixa::Maiusculas) << "AB%";
        QTest::newRow("Finalizado adds % before") << "Finalizado" << "ab" << int(Caixa::Identico) << "%ab";
        QTest::newRow("Contendo, typed % and _ kept") << "Contendo" << "a%_b" << int(Caixa::Identico) << "%a%_b%";
        QTest::newRow("only a-z upper-cased, accents stay") << "=" << "ação" << int(Caixa::Maiusculas) << "AçãO";
        QTest::newRow("only A-Z lower-cased") << "<>" << "ÇÃO Ab" << int(Caixa::Minusculas) << "ÇÃo ab";
    }
    void predicateAndCase()
    {
        QFETCH(QString, operador);
        QFETCH(QString, palavra);
        QFETCH(int, caixa);
        QFETCH(QString, valor);
        QCOMPARE(Predicado(operador, PalavraNaCaixa(palavra, Caixa(caixa))).valor, valor);
    }
};

QTEST_GUILESS_MAIN(TestComparacao)
#include "tst_comparacao.moc"
