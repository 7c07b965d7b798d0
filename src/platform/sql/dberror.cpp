#include "platform/sql/dberror.h"

#include <QStringList>

namespace r200::sql {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// libpq indents its second lines with a tab: one line of plain words.
QString serverDetail(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString words = line.simplified();
        if (!words.isEmpty())
            lines << words;
    }
    return lines.join(QLatin1Char(' '));
}

// What happened and what to do, for the errors a clerk meets; empty for a text of the
// module's own.
QString explanation(const QString &text, const QString &sqlState)
{
    if (sqlState == QLatin1String("28P01") || sqlState == QLatin1String("28000")
        || containsAny(text, {"password authentication failed", "authentication failed", "no password supplied"}))
        return QStringLiteral("O banco de dados não aceitou o usuário ou a senha. Confira a senha e entre de novo; "
                              "se não a souber, chame o administrador do sistema.");
    // libpq's words for a session that went away.
    if (containsAny(text, {"server closed the connection", "terminating connection", "no connection to the server",
                           "could not receive data", "could not send data", "connection to server was lost"}))
        return QStringLiteral("A conexão com o banco de dados caiu. Tente de novo; se continuar, chame o administrador "
                              "do sistema.");
    if (containsAny(text, {"could not connect", "connection refused", "connection to server", "timeout expired",
                           "could not translate host name", "no route to host", "não respondeu em"}))
        return QStringLiteral("Não foi possível conectar ao banco de dados: o servidor não responde. Verifique a rede e "
                              "tente de novo; se continuar, chame o administrador do sistema.");
    if (sqlState == QLatin1String("42501"))
        return QStringLiteral("O banco de dados recusou o acesso a estes dados. Chame o administrador do sistema.");
    if (sqlState == QLatin1String("57014") || sqlState == QLatin1String("08006"))
        return {}; // cancelled by the user, or the session lost: in the module's own words
    if (!sqlState.isEmpty())
        return QStringLiteral("O banco de dados recusou a operação. Tente de novo; se continuar, chame o administrador "
                              "do sistema com a mensagem abaixo.");
    return {};
}

} // namespace

QString DbError::userText() const
{
    const QString what = explanation(text(), m_sqlState);
    if (what.isEmpty())
        return text();
    return what + QStringLiteral("\n\nMensagem do banco de dados: ") + serverDetail(text());
}

} // namespace r200::sql
