/*
 * Finds ":NAME" placeholders in SQL text one character at a time. toPositional copies string
 * literals, quoted identifiers, comments and "::" casts unchanged and gives each distinct name one
 * "$n". mentionedParams is a looser scan that also accepts "**NAME" and does not skip literals or
 * comments.
 */
#include "platform/sql/sqltext.h"

namespace r200::sql {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A psql-style quoted variable, ":'NAME'", as the statement files write their placeholders
// so that psql runs them as they stand: the length of the name between the quotes, or 0.
int quotedNameLength(const QString &sql, int quote)
{
    const int n = int(sql.size());
    if (quote >= n || sql.at(quote) != QLatin1Char('\'') || quote + 1 >= n || !isNameStart(sql.at(quote + 1)))
        return 0;
    int j = quote + 1;
    while (j < n && isNameChar(sql.at(j)))
        ++j;
    return j < n && sql.at(j) == QLatin1Char('\'') ? j - quote - 1 : 0;
}

} // namespace

PositionalSql toPositional(const QString &sql)
{
    PositionalSql out;
    out.text.reserve(sql.size());
    const int n = int(sql.size());
    int i = 0;
    auto copyUntil = [&](int end) {
        out.text += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A literal or quoted identifier; a doubled quote stays inside.
            int j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyUntil(qMin(j + 1, n));
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            // The comment stops before its newline, which the next pass copies as an ordinary
            // character.
            int j = int(sql.indexOf(QLatin1Char('\n'), i));
            copyUntil(j < 0 ? n : j);
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            int j = int(sql.indexOf(QLatin1String("*/"), i + 2));
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            // Copying "::" whole keeps a cast's type, as in "x::date", from being read as a
            // placeholder.
            copyUntil(i + 2);
        } else if (c == QLatin1Char(':') && i + 1 < n
                   && (isNameStart(sql.at(i + 1)) || quotedNameLength(sql, i + 1) > 0)) {
            const int quoted = quotedNameLength(sql, i + 1);
            const int nameStart = quoted > 0 ? i + 2 : i + 1;
            int j = nameStart;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(nameStart, j - nameStart).toUpper();
            if (quoted > 0)
                ++j; // the closing quote
            // Example: "a = :ID OR b = :id" gives "a = $1 OR b = $1" with names ["ID"].
            int index = int(out.names.indexOf(name));
            if (index < 0) {
                out.names.append(name);
                index = int(out.names.size()) - 1;
            }
            out.text += QLatin1Char('$') + QString::number(index + 1);
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

QSet<QString> mentionedParams(const QString &sql)
{
    QSet<QString> names;
    const int n = int(sql.size());
    for (int i = 0; i < n; ++i) {
        int start = -1;
        // Skipping a colon that follows another colon keeps the type of a "::" cast out of the
        // result.
        if (sql.at(i) == QLatin1Char(':') && (i == 0 || sql.at(i - 1) != QLatin1Char(':')))
            start = i + 1;
        else if (sql.at(i) == QLatin1Char('*') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*'))
            start = i + 2;
        if (start >= 0 && quotedNameLength(sql, start) > 0)
            ++start;
        if (start < 0 || start >= n || !isNameStart(sql.at(start)))
            continue;
        int end = start;
        while (end < n && isNameChar(sql.at(end)))
            ++end;
        names.insert(sql.mid(start, end - start).toUpper());
        // The scan resumes after the name, so characters inside it are never examined as new
        // starts.
        i = end - 1;
    }
    return names;
}

} // namespace r200::sql
