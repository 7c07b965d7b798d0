#include "data/veska7.h"

#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"

#include <QBuffer>

namespace r200 {

QDateTime DataHoraServidor(sql::Connection &connection)
{
    sql::Query q(connection);
    q.setSql(QStringLiteral("SELECT LOCALTIMESTAMP(0) \"Data\""));
    q.open();
    const QDateTime wall = q.fieldByName(QStringLiteral("Data")).asDateTime();
    q.close();
    // The session's zone is the workstation's, so the server's wall time is a local time here.
    return QDateTime(wall.date(), wall.time());
}

QVariant EmpresaAtual(sql::Connection &connection)
{
    sql::Query q(connection);
    q.setSql(QStringLiteral("select pkg_veska.get_empresa() EMPRESA"));
    q.open();
    return QVariant(q.fieldByName(QStringLiteral("EMPRESA")).asInteger());
}

QImage CarregaLogotipoEmpresa(sql::Connection &connection)
{
    try {
        sql::Query q(connection);
        q.setSql(QStringList{QStringLiteral("SELECT LOGOTIPO FROM VESKA_FIS.EMPRESA"),
                             QStringLiteral(" WHERE CODIGO_EMPRESA = PKG_VESKA.GET_EMPRESA()")});
        q.open();
        if (q.isEmpty())
            return QImage();
        const sql::Field &logo = q.fieldByName(QStringLiteral("LOGOTIPO"));
        if (logo.isNull())
            return QImage();
        QImage image;
        if (!image.loadFromData(logo.value().toByteArray()))
            return QImage();
        return image;
    } catch (const sql::StatementCancelled &) {
        throw; // the user's cancel ends the run it belongs to, not only the logo
    } catch (const sql::DbError &e) {
        // A session refused its rights reads nothing at all: that is the run's error, not a
        // missing logo.
        if (e.sqlState() == QLatin1String("42501"))
            throw;
        return QImage();
    } catch (...) {
        return QImage();
    }
}

void LimpaClausulaIn(sql::Connection &connection, int chave)
{
    sql::Query q(connection);
    q.setSql(QStringLiteral("SELECT VESKA.LIMPA_CLAUSULA_IN(:Chave::integer)"));
    q.setParam(QStringLiteral("Chave"), chave);
    q.execSql();
}

void InsereClausulaIn(sql::Connection &connection, int chave, const QVariant &valor)
{
    // The list lives in the session's settings (see db/02_routines.sql), so that a read-only
    // standby takes it too; the cast picks the column.
    QString cast;
    switch (valor.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::UChar:
        cast = QStringLiteral("numeric");
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        cast = QStringLiteral("timestamp");
        break;
    case QMetaType::QByteArray:
    case QMetaType::QString:
        cast = QStringLiteral("text");
        break;
    default:
        throw Error(QStringLiteral("Tipo de dado inválido!"));
    }
    sql::Query q(connection);
    q.setSql(QStringLiteral("SELECT VESKA.INSERE_CLAUSULA_IN(:CHAVE::integer, :DADOS::%1)").arg(cast));
    q.setParam(QStringLiteral("CHAVE"), chave);
    q.setParam(QStringLiteral("DADOS"),
               valor.typeId() == QMetaType::QByteArray ? QVariant(QString::fromLatin1(valor.toByteArray())) : valor);
    q.execSql();
}

QString SubstituiTexto(const QString &texto, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return texto;
    QString result;
    qsizetype from = 0;
    for (qsizetype at = texto.indexOf(find, from); at >= 0; at = texto.indexOf(find, from)) {
        result += QStringView(texto).mid(from, at - from);
        result += replacement;
        from = at + find.size();
    }
    result += QStringView(texto).mid(from);
    return result;
}

QString AlternaTrechosSQL(const QString &sql, const QStringList &names, bool on)
{
    // PostgreSQL nests comments: a "/*" inside a removed segment opens another level and a
    // "*/" closes one. A ":" written as "**" beside a "/" would make one of them, so a blank
    // keeps the two apart; switching on takes that blank out again.
    static const QString slashStars = QStringLiteral("/**");
    static const QString slashBlankStars = QStringLiteral("/ **");
    static const QString starsSlash = QStringLiteral("**/");
    static const QString starsBlankSlash = QStringLiteral("** /");

    QString text = sql;
    for (const QString &name : names) {
        const QString activeStart = QStringLiteral("/*") + name + QStringLiteral("(I)*/");
        const QString activeEnd = QStringLiteral("/*") + name + QStringLiteral("(F)*/");
        const QString removedStart = QStringLiteral("/*") + name + QStringLiteral("(R)");
        const QString removedEnd = name + QStringLiteral("(R)*/");

        const QString &startFind = on ? removedStart : activeStart;
        const QString &endFind = on ? removedEnd : activeEnd;
        const QString &startRepl = on ? activeStart : removedStart;
        const QString &endRepl = on ? activeEnd : removedEnd;
        const QString insideFrom = on ? QStringLiteral("**") : QStringLiteral(":");
        const QString insideTo = on ? QStringLiteral(":") : QStringLiteral("**");

        // Each pass switches the first segment and so takes away at least one start marker;
        // in a malformed text the markers of one pass can make new ones, so the passes are
        // counted rather than trusted to end.
        for (qsizetype passes = text.count(startFind); passes > 0; --passes) {
            const qsizetype start = text.indexOf(startFind);
            const qsizetype end = text.indexOf(endFind);
            if (start < 0 || end < 0)
                break;
            if (end < start)
                break; // an end marker before its start marker: not a segment
            const qsizetype segmentEnd = end + endFind.size();
            QString segment = text.mid(start, segmentEnd - start);
            if (on) {
                segment = SubstituiTexto(segment, slashBlankStars, slashStars);
                segment = SubstituiTexto(segment, starsBlankSlash, starsSlash);
            }
            segment = SubstituiTexto(segment, startFind, startRepl);
            segment = SubstituiTexto(segment, endFind, endRepl);
            segment = SubstituiTexto(segment, insideFrom, insideTo);
            if (!on) {
                segment = SubstituiTexto(segment, slashStars, slashBlankStars);
                segment = SubstituiTexto(segment, starsSlash, starsBlankSlash);
            }
            text = text.left(start) + segment + text.mid(segmentEnd);
        }
    }
    return text;
}

void AlternaTrechosSQL(sql::Query &query, const QStringList &names, bool on)
{
    query.setSql(AlternaTrechosSQL(query.sqlText(), names, on));
}

} // namespace r200
