#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace r200 {

namespace sql {
class Connection;
class Query;
} // namespace sql

// Database utility routines shared by the report and the module boundary. Each database
// routine runs its own statement on the given connection (the module's DBXConnection) and
// releases it before it returns, also on failure.

// The database server's current date and time, in whole seconds, as the workstation's local time
// (the session's zone is the workstation's).
QDateTime DataHoraServidor(sql::Connection &connection);

// The session's current company as a variant holding a 32-bit integer (0 when unset).
QVariant EmpresaAtual(sql::Connection &connection);

// The current company's logo (BMP or PNG), or a null image. Never fails.
QImage CarregaLogotipoEmpresa(sql::Connection &connection);

// Empties one list of the list relation (VESKA.CLAUSULA_IN).
void LimpaClausulaIn(sql::Connection &connection, int chave);

// Adds one value to a list of the list relation, in the column its type calls for: numbers
// (16- and 32-bit integers, float, double, unsigned byte) in NUMERO, dates in DATA, texts
// in CARACTER. Any other type raises "Tipo de dado inválido!" before anything runs.
void InsereClausulaIn(sql::Connection &connection, int chave, const QVariant &valor);

// Every occurrence of `find` replaced, scanning from the left; replaced text is never
// scanned again. An empty `find` returns the text unchanged.
QString SubstituiTexto(const QString &texto, const QString &find, const QString &replacement);

// Switches the named optional segments of a query's SQL text on or off.
// Active:  /*NAME(I)*/ text /*NAME(F)*/     Removed: /*NAME(R) text NAME(R)*/ with ":" as "**"
void AlternaTrechosSQL(sql::Query &query, const QStringList &names, bool on);
// The same on a text (what the routine does to the query's lines joined by CR LF).
QString AlternaTrechosSQL(const QString &sql, const QStringList &names, bool on);

} // namespace r200
