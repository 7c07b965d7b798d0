#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace r200 {

// The word search's comparison, shared by both lookup dialogs.

// How a column's values are compared with the typed word, by the column's type.
enum class TipoColuna {
    Texto,  // compared as text
    Numero, // patterns on the text the grid shows; the other comparisons as numbers
    Data,   // patterns on the text the grid shows; the other comparisons on its own type when Idêntico
    Outro,  // any other type: its text form
};

// The kind of a column from the server's name of its type (see sql::Cursor::fieldTypeName);
// an unknown or empty name is text.
TipoColuna TipoDaColuna(const QString &tipoSql);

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
// column's type name on the server.
QString LinhaWhere(const QString &coluna, const QString &tipoSql, Caixa caixa, const QString &operador);

// The value the word's parameter carries for that WHERE line: the predicate's value, or,
// where the column is compared as a number, the word read in the user's notation (decimal
// comma) and written as the server reads numbers. An empty word compared on the column's
// own type is NULL (no row). No value when the word is no number.
std::optional<QVariant> ValorDaPalavra(const QString &tipoSql, Caixa caixa, const QString &operador,
                                       const QString &palavra);

} // namespace r200
