#include "platform/core/formatsettings.h"

namespace r200 {

QString FormatSettings::qtDateFormat() const
{
    // Platform notation: d/dd day, m/mm month, yy/yyyy year, "/" the date separator.
    QString out;
    const QString &f = shortDateFormat;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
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
    return qtDateFormat() + QStringLiteral(" HH") + timeSeparator + QStringLiteral("mm") + timeSeparator
           + QStringLiteral("ss");
}

FormatSettings &FormatSettings::current()
{
    static FormatSettings settings; // plain data: safe as a static inside the shared library
    return settings;
}

} // namespace r200
