#pragma once

#include <QChar>
#include <QString>
#include <QVariant>

namespace r200::report {

// The module's own formatting settings (Brazilian Portuguese by default), never the machine's.
struct FormatSettings
{
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandsSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy"); // Qt date format
};

// Formats a number with a display format of up to three sections "positive;negative;zero"
// in which '#', '0', ',' (grouping) and '.' (decimal point) make the number and anything else
// is copied: "#,0;-#,0" gives "1.234" and "-1.234", "#,0.000;-#,0.000" gives "1.234,500".
// An empty format prints the number as it is, with the decimal separator of the settings.
QString formatNumber(double value, const QString &displayFormat, const FormatSettings &settings);

// Formats a field value: numbers through formatNumber(), dates and times with displayFormat as
// a Qt date format ("dd/MM/yyyy hh:mm"; the short date format when empty), anything else as
// text. blankWhenZero prints a zero number as an empty text.
QString formatValue(const QVariant &value, const QString &displayFormat, bool blankWhenZero,
                    const FormatSettings &settings);

} // namespace r200::report
