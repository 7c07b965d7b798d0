#pragma once

#include <QString>

namespace r200 {

// The word search's comparison, shared by both lookup dialogs.

// How a column's values are compared with the typed word.
enum class TipoColuna {
    Texto,  // compared as text
    Numero, // LIKE on its text form; the other comparisons as numbers
    Data,   // LIKE on its text form; the other comparisons on its own type when Idêntico
};

// Case handling chosen with the radio buttons.
enum class Caixa { Maiusculas, Minusculas, Identico };

// The comparison part of the WHERE line: the operator and the value the bound parameter
// carries. An unknown comparison name gives an empty operator.
struct TPredicado
{
    QString operador; // " LIKE ", " = ", " < " ...
    QString valor;    // the parameter's value: the word, with "%" for the LIKE forms
};

// The comparison names as the comparison list offers them, in that order.
const QStringList &NomesComparacao();

TPredicado Predicado(const QString &operador, const QString &valor);

// The word as the case handling leaves it: only a to z change case.
QString PalavraNaCaixa(const QString &palavra, Caixa caixa);

// A column name as a double-quoted identifier, any inner double quote doubled.
QString IdentificadorSql(const QString &nome);

// The name of the word's parameter in the WHERE line.
QString NomeParametroPalavra();

// The WHERE line for a search: WHERE, the column expression, the operator and the word's
// placeholder (cast where the column is compared on its own type). `tipoSql` is the
// column's type name on the server (for Data with Idêntico).
QString LinhaWhere(const QString &coluna, TipoColuna tipo, const QString &tipoSql, Caixa caixa,
                   const QString &operador);

} // namespace r200
