/*
 * Turns one column's QVariant into text, numbers and dates the way the platform's fields read
 * them. It uses the current FormatSettings for the decimal separator and the date formats. A null
 * or invalid value reads as empty text, 0 or an invalid date, and a value that is not a number
 * throws Error.
 */
#include "platform/sql/field.h"

#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"

#include <cmath>
#include <limits>

namespace r200::sql {

Field::Field(const QString &name, QMetaType type)
    : m_name(name)
    , m_type(type)
{
}

bool Field::isNull() const
{
    // An invalid QVariant, such as a cursor's value for a row it no longer keeps, counts as null
    // too.
    return m_value.isNull() || !m_value.isValid();
}

QString Field::asString() const
{
    if (isNull())
        return QString();
    const FormatSettings &fs = FormatSettings::current();
    switch (m_value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = m_value.toDouble();
        // A whole number under 1e15 prints without decimals, so 42.0 gives "42"; the bound keeps
        // the qint64 conversion exact.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        // Fifteen significant digits, so 2.5 gives "2,5" with a comma separator; very large values
        // can come out in exponent form.
        QString text = QString::number(d, 'g', 15);
        text.replace(QLatin1Char('.'), fs.decimalSeparator);
        return text;
    }
    case QMetaType::QDate:
        return m_value.toDate().toString(fs.qtDateFormat());
    case QMetaType::QDateTime: {
        const QDateTime dt = m_value.toDateTime();
        // A date-time without time of day reads as the date alone, as the platform shows it.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(fs.qtDateFormat());
        return dt.toString(fs.qtDateTimeFormat());
    }
    default:
        return m_value.toString();
    }
}

int Field::asInteger() const
{
    if (isNull())
        return 0;
    bool ok = false;
    const double d = m_value.toDouble(&ok);
    // The range check comes before the cast: 3e9 throws, 12.7 gives 12, and text that is no number
    // throws.
    if (!ok || !std::isfinite(d) || d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        throw Error(QStringLiteral("'%1' não é um valor inteiro válido").arg(m_value.toString()));
    return int(std::trunc(d));
}

double Field::asFloat() const
{
    if (isNull())
        return 0.0;
    bool ok = false;
    const double d = m_value.toDouble(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' não é um valor numérico válido").arg(m_value.toString()));
    return d;
}

QDateTime Field::asDateTime() const
{
    if (isNull())
        return QDateTime();
    if (m_value.typeId() == QMetaType::QDate)
        return m_value.toDate().startOfDay(Qt::UTC);
    return m_value.toDateTime();
}

QDate Field::asDate() const
{
    return asDateTime().date();
}

} // namespace r200::sql
