#pragma once

#include <QByteArray>
#include <QString>

namespace r200::cp1252 {

// The 8-bit ANSI text of the suite (Windows-1252): host settings text and log files.
QString decode(const QByteArray &bytes);
// Characters outside the code page become '?'.
QByteArray encode(const QString &text);

} // namespace r200::cp1252
