/*
 * Turns field values into report text with a fixed Brazilian Portuguese locale and the separators
 * of FormatSettings. formatValue() dispatches on the variant's type: numbers go to formatNumber(),
 * which picks a section of the ';'-split display format by the value's sign and fills its pattern
 * through applySection() and formatMagnitude(). Dates and times go through the locale, and
 * date-times also through a per-thread cache of recent texts. Whole numbers below 1e15 are printed
 * from their integer instead of converting the double.
 */
#include "platform/report/format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>

namespace r200::report {

namespace {

const QLocale &brazil()
{
    // A function-local static, built once, so the output never depends on the machine's locale.
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

bool isNumberPatternChar(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',')
        || c == QLatin1Char('.');
}

// Whole numbers below this print the same from their integer, which is far cheaper than
// converting the double.
constexpr double WholeNumberLimit = 1e15;

bool isSmallWholeNumber(double value)
{
    // Negative zero is left to the double path, since converting it to qint64 would lose its sign.
    return std::fabs(value) < WholeNumberLimit && value == std::trunc(value) && !(value == 0 && std::signbit(value));
}

// QString::number(value, 'f', decimals).
QString fixedDigits(double value, int decimals)
{
    if (!isSmallWholeNumber(value))
        return QString::number(value, 'f', decimals);
    QString digits = QString::number(qint64(value));
    // For 1234 with 3 decimals this gives "1234.000", the same text that 'f' formatting of the
    // double gives.
    if (decimals > 0)
        digits += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    return digits;
}

QString formatMagnitude(double magnitude, const QString &pattern, const FormatSettings &settings)
{
    const int point = pattern.indexOf(QLatin1Char('.'));
    // Every character after the point counts as a decimal, so "#,0.000" gives 3 and "#,0" gives 0.
    const int decimals = point < 0 ? 0 : int(pattern.size() - point - 1);
    const bool grouping = pattern.indexOf(QLatin1Char(',')) >= 0;
    const QString digits = fixedDigits(magnitude, decimals);
    const int dot = digits.indexOf(QLatin1Char('.'));
    const QString integral = dot < 0 ? digits : digits.left(dot);

    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (int i = 0; i < integral.size(); ++i) {
        // For integral "1234567" (size 7), separators go before i = 1 and i = 4, giving
        // "1.234.567".
        if (grouping && i > 0 && (integral.size() - i) % 3 == 0)
            out += settings.thousandsSeparator;
        out += integral.at(i);
    }
    if (dot >= 0) {
        out += settings.decimalSeparator;
        // The decimals were already rounded by fixedDigits(); only the separator is swapped.
        out += QStringView(digits).mid(dot + 1);
    }
    return out;
}

QString applySection(double magnitude, const QString &section, const FormatSettings &settings)
{
    // Only the first run of pattern characters is replaced; text around it is copied, so "R$
    // #,0.00" keeps "R$ ".
    int start = 0;
    while (start < section.size() && !isNumberPatternChar(section.at(start)))
        ++start;
    int end = start;
    while (end < section.size() && isNumberPatternChar(section.at(end)))
        ++end;
    if (start == end)
        return section; // a section of literal text only
    return section.left(start) + formatMagnitude(magnitude, section.mid(start, end - start), settings)
        + section.mid(end);
}

// The text of a date-time in a format. A report prints the same few days on every row, and Qt's
// formatting of a date-time goes through the calendar and the locale each time: the texts made
// last are kept, per thread, in a table of a few slots. A slot is the instant and its offset
// from UTC: the hour repeated where daylight saving ends is two instants with one wall time.
QString formatDateTime(const QDateTime &value, const QString &format)
{
    // Invalid values bypass the cache, since their instant and offset cannot key a slot.
    if (!value.isValid())
        return brazil().toString(value, format);
    struct Slot
    {
        qint64 msecsSinceEpoch = 0;
        int offsetSeconds = 0;
        QString format;
        QString text;
    };
    constexpr size_t SlotCount = 64;
    // Per thread, so no locking is needed; each thread keeps its own 64 slots.
    thread_local std::array<Slot, SlotCount> slots;
    const qint64 instant = value.toMSecsSinceEpoch();
    const int offset = value.offsetFromUtc();
    Slot &slot = slots[qHashMulti(0, instant, offset, format) % SlotCount];
    // Slots are shared by hash, so the whole key is compared; a null text marks a slot never
    // filled, which stops it from matching an instant of 0 with an empty format.
    if (slot.msecsSinceEpoch == instant && slot.offsetSeconds == offset && slot.format == format && !slot.text.isNull())
        return slot.text;
    slot.text = brazil().toString(value, format);
    slot.msecsSinceEpoch = instant;
    slot.offsetSeconds = offset;
    slot.format = format;
    return slot.text;
}

} // namespace

QString formatNumber(double value, const QString &displayFormat, const FormatSettings &settings)
{
    if (displayFormat.isEmpty()) {
        // With 15 significant digits 0.1 prints "0.1", which becomes "0,1"; values from 1e15 up
        // may print with an exponent.
        QString text = isSmallWholeNumber(value) ? QString::number(qint64(value)) : QString::number(value, 'g', 15);
        text.replace(QLatin1Char('.'), settings.decimalSeparator);
        return text;
    }
    const QStringList sections = displayFormat.split(QLatin1Char(';'));
    // The third section is used for zero only when it exists; with two sections a zero takes the
    // first.
    if (value == 0 && sections.size() > 2)
        return applySection(0, sections.at(2), settings);
    // The negative section gets the magnitude and supplies its own sign: "#,0;(#,0)" prints -1234
    // as "(1.234)".
    if (value < 0 && sections.size() > 1)
        return applySection(-value, sections.at(1), settings);
    QString text = applySection(std::fabs(value), sections.at(0), settings);
    // With a single section the sign is added here; negative zero is not below zero and gets none.
    if (value < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString formatValue(const QVariant &value, const QString &displayFormat, bool blankWhenZero,
                    const FormatSettings &settings)
{
    // Null or invalid values print empty before blankWhenZero is even looked at.
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (blankWhenZero && number == 0)
            return {};
        return formatNumber(number, displayFormat, settings);
    }
    case QMetaType::QDate:
        return brazil().toString(value.toDate(),
                               displayFormat.isEmpty() ? settings.shortDateFormat : displayFormat);
    case QMetaType::QDateTime:
        // An empty format falls back to the short date format, which drops the time of day.
        return formatDateTime(value.toDateTime(), displayFormat.isEmpty() ? settings.shortDateFormat : displayFormat);
    case QMetaType::QTime:
        return brazil().toString(value.toTime(),
                               displayFormat.isEmpty() ? QStringLiteral("hh:mm") : displayFormat);
    default:
        return value.toString();
    }
}

} // namespace r200::report
