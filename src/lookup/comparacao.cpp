/*
 * Builds the WHERE line and the bound value for a lookup that compares one column with a word the
 * user typed, using one of the names from NomesComparacao(). LinhaWhere() and ValorDaPalavra()
 * must be given the same type, case and operator: both call comparaNoTipo() to choose between
 * comparing the column in its own type, with the word cast by the server, and comparing the column
 * as the grid's text, optionally upper- or lower-cased, with LIKE wildcards added to the word. The
 * word is always bound to the parameter named by NomeParametroPalavra() and never written into the
 * SQL text.
 */
#include "lookup/comparacao.h"

#include "platform/core/formatsettings.h"

namespace r200 {

namespace {

bool ehLike(const QString &operador)
{
    return operador == QLatin1String("Iniciado") || operador == QLatin1String("Finalizado")
           || operador == QLatin1String("Contendo");
}

// Compared on the column's own type, with the word cast to it by the server.
bool comparaNoTipo(TipoColuna tipo, Caixa caixa, const QString &operador)
{
    if (ehLike(operador))
        return false;
    // Numbers are always compared in their type unless the operator is a LIKE one; dates are
    // compared that way only with Caixa::Identico. With upper or lower case they are compared as
    // formatted text.
    return tipo == TipoColuna::Numero || (tipo == TipoColuna::Data && caixa == Caixa::Identico);
}

QString literalSql(const QString &text)
{
    QString inner = text;
    // Doubling the quote keeps it inside the literal: O'Neil becomes 'O''Neil'.
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// A Qt date or time format ("dd/MM/yyyy HH:mm:ss") in to_char's notation; anything that is
// no field is quoted, so that no letter of it is read as one.
QString formatoToChar(const QString &qt)
{
    struct Campo
    {
        const char *qt;
        const char *pg;
    };
    // The longer field of each pair comes first, because the first prefix that matches wins:
    // "yyyy" must be tried before "yy". Matching is case-sensitive, so "MM" is the month and "mm"
    // the minutes.
    static const Campo campos[] = {{"yyyy", "YYYY"}, {"yy", "YY"}, {"dd", "DD"}, {"d", "FMDD"}, {"MM", "MM"},
                                   {"M", "FMMM"},    {"HH", "HH24"}, {"H", "FMHH24"}, {"mm", "MI"}, {"ss", "SS"}};
    QString out;
    int i = 0;
    while (i < qt.size()) {
        bool achou = false;
        for (const Campo &c : campos) {
            const QLatin1String campo(c.qt);
            if (QStringView(qt).mid(i).startsWith(campo)) {
                out += QLatin1String(c.pg);
                i += int(campo.size());
                achou = true;
                break;
            }
        }
        if (!achou) {
            const QChar ch = qt.at(i++);
            if (ch == QLatin1Char('"') || ch == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            // Each character that is not a field is quoted on its own: "dd/MM/yyyy" becomes
            // DD"/"MM"/"YYYY.
            out += QLatin1Char('"') + QString(ch) + QLatin1Char('"');
        }
    }
    return out;
}

// The column as the grid shows it, as text: dates and times in the module's date format
// (a time of day only when there is one), numbers with the user's decimal separator.
QString textoDaColuna(const QString &id, const QString &tipoSql)
{
    const FormatSettings &fs = FormatSettings::current();
    const QString data = literalSql(formatoToChar(fs.qtDateFormat()));
    if (tipoSql == QLatin1String("date"))
        return QStringLiteral("to_char(%1, %2)").arg(id, data);
    if (tipoSql == QLatin1String("timestamp") || tipoSql == QLatin1String("timestamptz")) {
        const QString dataHora = literalSql(formatoToChar(fs.qtDateTimeFormat()));
        // A timestamp at midnight is written with the date format alone, as the grid shows a value
        // that has no time of day.
        return QStringLiteral("CASE WHEN %1::time = '00:00' THEN to_char(%1, %2) ELSE to_char(%1, %3) END")
            .arg(id, data, dataHora);
    }
    // trim_scale drops trailing zeros, and the point becomes the user's separator: 12.50 reads as
    // 12,5 when the separator is a comma.
    if (tipoSql == QLatin1String("numeric") || tipoSql == QLatin1String("float4") || tipoSql == QLatin1String("float8")) {
        // Fifteen significant digits without trailing zeros, as the grid writes a double.
        return QStringLiteral("replace(trim_scale(%1::numeric)::text, '.', %2)")
            .arg(id, literalSql(QString(fs.decimalSeparator)));
    }
    return id + QStringLiteral("::text");
}

// A number in the user's notation (see FormatSettings::parseNumber) written with a decimal
// point, digit for digit; empty when the word is no such number.
QString numeroDaPalavra(const QString &palavra)
{
    const FormatSettings &fs = FormatSettings::current();
    if (!fs.parseNumber(palavra, nullptr))
        return QString();
    QString out = palavra.trimmed();
    // Parsing only validates the word; the word itself is kept with its separator swapped: " 3,5 "
    // becomes "3.5" when the separator is a comma.
    out.replace(fs.decimalSeparator, QLatin1Char('.'));
    return out;
}

} // namespace

TipoColuna TipoDaColuna(const QString &tipoSql)
{
    static const QStringList numeros{QStringLiteral("int2"),   QStringLiteral("int4"),   QStringLiteral("int8"),
                                     QStringLiteral("oid"),    QStringLiteral("float4"), QStringLiteral("float8"),
                                     QStringLiteral("numeric")};
    static const QStringList datas{QStringLiteral("date"), QStringLiteral("timestamp"), QStringLiteral("timestamptz")};
    static const QStringList textos{QStringLiteral("text"), QStringLiteral("varchar"), QStringLiteral("bpchar"),
                                    QStringLiteral("name"), QStringLiteral("char"),    QStringLiteral("unknown")};
    // An empty type name counts as text, and any type not in the lists is Outro, which is compared
    // as text.
    if (tipoSql.isEmpty() || textos.contains(tipoSql))
        return TipoColuna::Texto;
    if (numeros.contains(tipoSql))
        return TipoColuna::Numero;
    if (datas.contains(tipoSql))
        return TipoColuna::Data;
    return TipoColuna::Outro;
}

const QStringList &NomesComparacao()
{
    // The order matters: Predicado() treats every name from index 3 onward as an SQL operator
    // written as it stands.
    static const QStringList nomes{QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                                   QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
                                   QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
    return nomes;
}

TPredicado Predicado(const QString &operador, const QString &valor)
{
    if (operador == QLatin1String("Iniciado"))
        return {QStringLiteral(" LIKE "), valor + QLatin1Char('%')};
    if (operador == QLatin1String("Finalizado"))
        return {QStringLiteral(" LIKE "), QLatin1Char('%') + valor};
    if (operador == QLatin1String("Contendo"))
        return {QStringLiteral(" LIKE "), QLatin1Char('%') + valor + QLatin1Char('%')};
    if (NomesComparacao().indexOf(operador) >= 3)
        return {QLatin1Char(' ') + operador + QLatin1Char(' '), valor};
    // An unknown name gives no operator and returns the word unchanged.
    return {QString(), valor};
}

QString PalavraNaCaixa(const QString &palavra, Caixa caixa)
{
    QString out = palavra;
    // Only the ASCII letters change: "ação" in upper case becomes "AçãO", so accented letters
    // match only in the case they were typed in.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (caixa == Caixa::Maiusculas && u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
        else if (caixa == Caixa::Minusculas && u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + (u'a' - u'A')));
    }
    return out;
}

QString IdentificadorSql(const QString &nome)
{
    QString inner = nome;
    // Embedded double quotes are doubled: a"b becomes "a""b".
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString NomeParametroPalavra()
{
    // LinhaWhere() writes this name as the placeholder, and the caller binds ValorDaPalavra()'s
    // result to it; the two must agree.
    return QStringLiteral("PALAVRA");
}

QString LinhaWhere(const QString &coluna, const QString &tipoSql, Caixa caixa, const QString &operador)
{
    const QString id = IdentificadorSql(coluna);
    const QString parametro = QLatin1Char(':') + NomeParametroPalavra();
    // Called with an empty value only to get the operator; the wildcards belong to the bound
    // value.
    const TPredicado p = Predicado(operador, QString());
    const TipoColuna tipo = TipoDaColuna(tipoSql);

    QString expressao;
    QString lado = parametro;
    // For example, an int4 column "valor" with "=" gives WHERE "valor" = CAST(:PALAVRA AS
    // numeric), while a varchar column "nome" in upper case with "Contendo" gives WHERE
    // upper("nome") LIKE :PALAVRA.
    if (comparaNoTipo(tipo, caixa, operador)) {
        // A number column compares numbers; a date column read in the session's date style
        // (day first).
        expressao = id;
        lado = QStringLiteral("CAST(%1 AS %2)").arg(parametro, tipo == TipoColuna::Numero ? QStringLiteral("numeric") : tipoSql);
    } else {
        expressao = tipo == TipoColuna::Texto ? id : textoDaColuna(id, tipoSql);
        if (caixa == Caixa::Maiusculas)
            expressao = QStringLiteral("upper(%1)").arg(expressao);
        else if (caixa == Caixa::Minusculas)
            expressao = QStringLiteral("lower(%1)").arg(expressao);
    }
    return QStringLiteral("WHERE ") + expressao + p.operador + lado;
}

std::optional<QVariant> ValorDaPalavra(const QString &tipoSql, Caixa caixa, const QString &operador,
                                       const QString &palavra)
{
    const TipoColuna tipo = TipoDaColuna(tipoSql);
    // Text comparisons bind the word with its wildcards: "Iniciado" with "ab" binds "ab%".
    if (!comparaNoTipo(tipo, caixa, operador))
        return QVariant(Predicado(operador, palavra).valor);
    // An empty word binds a null string, which the CAST in the WHERE line turns into SQL NULL, so
    // the comparison is never true.
    if (palavra.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    // A date word is passed on unchanged; the server's CAST reads it.
    if (tipo != TipoColuna::Numero)
        return QVariant(palavra);
    const QString numero = numeroDaPalavra(palavra);
    // No value means the word cannot be compared with a number column, for example "abc"; the
    // caller must handle this case before running the query.
    if (numero.isEmpty())
        return std::nullopt;
    return QVariant(numero);
}

} // namespace r200
