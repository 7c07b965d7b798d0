#pragma once

#include <QChar>
#include <QString>

namespace r200 {

// The module's own formatting settings, kept apart from the host's: the separators of the
// user's locale (Brazilian Portuguese by default) and the short date format that the module
// sets at load. Every conversion between numbers or dates and text in the module uses them.
struct FormatSettings
{
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy"); // platform notation: mm = month

    // The short date format in Qt's notation ("dd/MM/yyyy"), with the date separator applied.
    QString qtDateFormat() const;
    // "dd/MM/yyyy HH:mm:ss" with the module's separators.
    QString qtDateTimeFormat() const;

    // Reads a number written in the module's notation: optional blanks, an optional sign,
    // digits with at most one decimal separator. No thousands separators. false when the
    // text is no such number.
    bool parseNumber(const QString &text, double *value) const;

    static FormatSettings &current();
};

} // namespace r200
