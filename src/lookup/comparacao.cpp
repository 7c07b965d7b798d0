#include "lookup/comparacao.h"

#include <QStringList>

namespace r200 {

namespace {

bool ehLike(const QString &operador)
{
    return operador == QLatin1String("Iniciado") || operador == QLatin1String("Finalizado")
           || operador == QLatin1String("Contendo");
}

} // namespace

const QStringList &NomesComparacao()
{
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
    return {QString(), valor};
}

QString PalavraNaCaixa(const QString &palavra, Caixa caixa)
{
    QString out = palavra;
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
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString NomeParametroPalavra()
{
    return QStringLiteral("PALAVRA");
}

QString LinhaWhere(const QString &coluna, TipoColuna tipo, const QString &tipoSql, Caixa caixa,
                   const QString &operador)
{
    const QString id = IdentificadorSql(coluna);
    const QString parametro = QLatin1Char(':') + NomeParametroPalavra();
    const TPredicado p = Predicado(operador, QString());

    QString expressao;
    QString lado = parametro;
    if (!ehLike(operador) && tipo == TipoColuna::Numero) {
        // A number column compares numbers; a word that is no number is the database's error.
        expressao = id;
        lado = QStringLiteral("CAST(%1 AS numeric)").arg(parametro);
    } else if (!ehLike(operador) && tipo == TipoColuna::Data && caixa == Caixa::Identico && !tipoSql.isEmpty()) {
        // The word is read as a date in the session's date style (day first).
        expressao = id;
        lado = QStringLiteral("CAST(%1 AS %2)").arg(parametro, tipoSql);
    } else {
        // Text, and the text form of numbers and dates for the pattern comparisons.
        expressao = tipo == TipoColuna::Texto ? id : id + QStringLiteral("::text");
        if (caixa == Caixa::Maiusculas)
            expressao = QStringLiteral("upper(%1)").arg(expressao);
        else if (caixa == Caixa::Minusculas)
            expressao = QStringLiteral("lower(%1)").arg(expressao);
    }
    return QStringLiteral("WHERE ") + expressao + p.operador + lado;
}

} // namespace r200
