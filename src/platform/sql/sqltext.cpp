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
            int j = int(sql.indexOf(QLatin1Char('\n'), i));
            copyUntil(j < 0 ? n : j);
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            int j = int(sql.indexOf(QLatin1String("*/"), i + 2));
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            copyUntil(i + 2);
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql.at(i + 1))) {
            int j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1).toUpper();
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

bool mentionsParam(const QString &sql, const QString &name)
{
    if (name.isEmpty())
        return false;
    const int n = int(sql.size());
    const int len = int(name.size());
    for (int pos = int(sql.indexOf(name, 0, Qt::CaseInsensitive)); pos >= 0;
         pos = int(sql.indexOf(name, pos + 1, Qt::CaseInsensitive))) {
        const bool endOk = pos + len >= n || !isNameChar(sql.at(pos + len));
        if (!endOk)
            continue;
        if (pos >= 1 && sql.at(pos - 1) == QLatin1Char(':') && (pos < 2 || sql.at(pos - 2) != QLatin1Char(':')))
            return true;
        if (pos >= 2 && sql.at(pos - 1) == QLatin1Char('*') && sql.at(pos - 2) == QLatin1Char('*'))
            return true;
    }
    return false;
}

} // namespace r200::sql
