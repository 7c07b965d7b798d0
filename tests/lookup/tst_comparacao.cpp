/*
 * Checks three free functions from the comparison header, one data-driven slot pair each.
 * LinhaWhere builds the WHERE line from a column name, its SQL type name, a case mode and an
 * operator. ValorDaPalavra turns the typed word into the value to bind, or refuses it.
 * PalavraNaCaixa and Predicado together produce the pattern value. Each _data slot adds columns
 * that its slot then fetches by the same name and type, so the two must be changed together.
 */
#include "lookup/comparacao.h"

#include <QTest>

using namespace r200;

// The comparison both lookup dialogs build: what reaches the statement text and what is bound.
class TestComparacao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows cover several cases: text columns wrapped in upper or lower by case mode, numbers
    // and dates turned into text for pattern operators, and ordered comparisons casting the bound
    // word to the column's kind. In each row the column name is double-quoted.
    void whereLine_data()
    {
        QTest::addColumn<QString>("coluna");
        QTest::addColumn<QString>("tipoSql");
        QTest::addColumn<int>("caixa");
        QTest::addColumn<QString>("operador");
        QTest::addColumn<QString>("linha");
        // The case modes travel as int because the column is declared int; whereLine turns them
        // back with Caixa(caixa).
        const int mai = int(Caixa::Maiusculas), min = int(Caixa::Minusculas), ident = int(Caixa::Identico);
        QTest::newRow("text, upper case, pattern") << "Razão Social" << "varchar" << mai << "Contendo"
                                                   << "WHERE upper(\"Razão Social\") LIKE :PALAVRA";
        QTest::newRow("text, lower case, equal") << "nome" << "text" << min << "=" << "WHERE lower(\"nome\") = :PALAVRA";
        QTest::newRow("integer, pattern on its text form") << "codigo" << "int4" << mai << "Iniciado"
                                                            << "WHERE upper(\"codigo\"::text) LIKE :PALAVRA";
        QTest::newRow("decimal, pattern on the text the grid shows")
            << "peso" << "numeric" << ident << "Contendo"
            << "WHERE replace(trim_scale(\"peso\"::numeric)::text, '.', ',') LIKE :PALAVRA";
        // The upper-case mode leaves a numeric comparison alone: the column stays bare and only
        // the word is cast to numeric.
        QTest::newRow("number, comparison as numbers whatever the case")
            << "codigo" << "int8" << mai << "<=" << "WHERE \"codigo\" <= CAST(:PALAVRA AS numeric)";
        QTest::newRow("date, identical, on its own type") << "data" << "date" << ident << ">"
                                                          << "WHERE \"data\" > CAST(:PALAVRA AS date)";
        QTest::newRow("date, pattern on the text the grid shows")
            << "data" << "date" << mai << "Contendo"
            << "WHERE upper(to_char(\"data\", 'DD\"/\"MM\"/\"YYYY')) LIKE :PALAVRA";
        // The embedded quote is doubled, so the semicolon and the comment marker stay inside one
        // quoted identifier.
        QTest::newRow("quote inside the column name is doubled")
            << "a\"b; DROP TABLE x; --" << "text" << ident << "<>" << "WHERE \"a\"\"b; DROP TABLE x; --\" <> :PALAVRA";
    }
    void whereLine()
    {
        QFETCH(QString, coluna);
        QFETCH(QString, tipoSql);
        QFETCH(int, caixa);
        QFETCH(QString, operador);
        QFETCH(QString, linha);
        QCOMPARE(LinhaWhere(coluna, tipoSql, Caixa(caixa), operador), linha);
    }

    // What the word's parameter carries: a number typed with the decimal comma as the
    // server reads numbers; no value for a word that is no number.
    void wordValue_data()
    {
        QTest::addColumn<QString>("tipoSql");
        QTest::addColumn<QString>("operador");
        QTest::addColumn<QString>("palavra");
        QTest::addColumn<QVariant>("valor"); // invalid: refused
        // An invalid QVariant stands for an empty optional (word refused); the null QString
        // variant stands for a value that is bound as NULL.
        const QVariant refused;
        const QVariant null(QMetaType::fromType<QString>());
        QTest::newRow("decimal comma, equal") << "numeric" << "=" << "27,72" << QVariant("27.72");
        QTest::newRow("negative, greater") << "float8" << ">" << "-3,5" << QVariant("-3.5");
        QTest::newRow("integer word on a decimal column") << "numeric" << "<" << "28" << QVariant("28");
        QTest::newRow("two decimal commas") << "numeric" << "=" << "12,3,4" << refused;
        QTest::newRow("decimal point is not the user's separator") << "numeric" << "=" << "27.72" << refused;
        QTest::newRow("letters") << "int4" << ">=" << "dez" << refused;
        QTest::newRow("empty word: NULL, no row") << "numeric" << "=" << "" << null;
        // Under a pattern operator the word is not parsed as a number: it keeps its comma and gets
        // a % on each side.
        QTest::newRow("pattern on a number keeps the word") << "numeric" << "Contendo" << "27,7" << QVariant("%27,7%");
        QTest::newRow("text column keeps the word") << "text" << "=" << "12,3,4" << QVariant("12,3,4");
    }
    void wordValue()
    {
        QFETCH(QString, tipoSql);
        QFETCH(QString, operador);
        QFETCH(QString, palavra);
        QFETCH(QVariant, valor);
        // Every row uses the upper-case mode; none of the expected values contains a letter the
        // mode would change.
        const std::optional<QVariant> got = ValorDaPalavra(tipoSql, Caixa::Maiusculas, operador, palavra);
        // The presence of a value must match the expected one; isNull then separates the NULL row,
        // and the string form checks the text that is bound.
        QCOMPARE(got.has_value(), valor.isValid());
        if (got) {
            QCOMPARE(got->isNull(), valor.isNull());
            QCOMPARE(got->toString(), valor.toString());
        }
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
        // Only ASCII letters change: in "ação" the a and o become upper case, while ç and ã stay
        // as typed.
        QTest::newRow("only a-z upper-cased, accents stay") << "=" << "ação" << int(Caixa::Maiusculas) << "AçãO";
        QTest::newRow("only A-Z lower-cased") << "<>" << "ÇÃO Ab" << int(Caixa::Minusculas) << "ÇÃo ab";
    }
    void predicateAndCase()
    {
        QFETCH(QString, operador);
        QFETCH(QString, palavra);
        QFETCH(int, caixa);
        QFETCH(QString, valor);
        // The case is applied first and the wildcards after, so "ab" under Iniciado in upper-case
        // mode becomes "AB", then "AB%".
        QCOMPARE(Predicado(operador, PalavraNaCaixa(palavra, Caixa(caixa))).valor, valor);
    }
};

QTEST_GUILESS_MAIN(TestComparacao)
#include "tst_comparacao.moc"
