#pragma once

#include <QString>

namespace r200::module {

// Reads one value of the host's settings text: "name=value" lines split at CR LF, a lone CR
// or a lone LF. The name is everything before the first "=" and is compared without regard
// to case; blanks are kept on both sides; the first line with the name counts. A missing
// name yields an empty value.
QString settingsValue(const QString &text, const QString &name);

} // namespace r200::module
