/*
 * Turns the module's format settings into Qt date patterns and reads numbers written with its
 * decimal separator. current() hands out one shared instance that callers change and read.
 */
#include "platform/core/formatsettings.h"

namespace r200 {

QString FormatSettings::qtDateFormat() const
{
    // Platform notation: d/dd day, m/mm month, yy/yyyy year, "/" the date separator.
    QString out;
    const QString &f = shortDateFormat;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        // Only m/M is rewritten, because Qt uses the same d and y letters. For example,
        // "dd/mm/yyyy" with separator "-" gives "dd-MM-yyyy".
        if (c == QLatin1Char('m') || c == QLatin1Char('M'))
            out += QLatin1Char('M');
        else if (c == QLatin1Char('/'))
            out += dateSeparator;
        else
            out += c;
    }
    return out;
}

QString FormatSettings::qtDateTimeFormat() const
{
    // Hours are always 24-hour, whatever the date format says.
    return qtDateFormat() + QStringLiteral(" HH") + timeSeparator + QStringLiteral("mm") + timeSeparator
           + QStringLiteral("ss");
}

bool FormatSettings::parseNumber(const QString &text, double *value) const
{
    const QString t = text.trimmed();
    QString c;
    c.reserve(t.size());
    bool digits = false;
    bool separator = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar ch = t.at(i);
        // Only ASCII 0-9 are taken, although isDigit also accepts digits of other scripts.
        if (ch.isDigit() && ch.unicode() < 128) {
            digits = true;
            c += ch;
        } else if (ch == decimalSeparator && !separator) {
            separator = true;
            c += QLatin1Char('.');
        } else if (i == 0 && (ch == QLatin1Char('-') || ch == QLatin1Char('+'))) {
            c += ch;
        } else {
            return false;
        }
    }
    // Input such as "+" or "," alone has no digits and is refused before conversion.
    if (!digits)
        return false;
    bool ok = false;
    const double d = c.toDouble(&ok);
    // value may be null, and then only validity is reported.
    if (ok && value)
        *value = d;
    return ok;
}

FormatSettings &FormatSettings::current()
{
    static FormatSettings settings; // plain data: safe as a static inside the shared library
    return settings;
}

} // namespace r200
