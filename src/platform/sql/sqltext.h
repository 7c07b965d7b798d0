#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace r200::sql {

// A statement's text with its ":NAME" placeholders replaced by PostgreSQL's "$n".
struct PositionalSql
{
    QString text;
    QStringList names; // names[n - 1] is the parameter behind "$n" (upper case)
};

// Finds the active placeholders of a statement: a ":" directly followed by a letter or "_",
// or psql's quoted form ":'NAME'", outside string literals, quoted identifiers and comments,
// and not part of a "::" cast.
// Names are returned in upper case; the same name twice shares one "$n".
PositionalSql toPositional(const QString &sql);

// Every name that stands in the text as a placeholder, active or switched off, in upper case.
QSet<QString> mentionedParams(const QString &sql);

} // namespace r200::sql
