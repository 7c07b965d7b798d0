#pragma once

#include <QString>

namespace r200::module {

// The longest settings text the module reads, in bytes, and the longest value of a name,
// in characters. Far beyond any real server name or password; what is longer is refused
// before anything works on it.
constexpr qsizetype kMaxSettingsTextBytes = 64 * 1024;
constexpr qsizetype kMaxSettingsValueChars = 4096;

// The host's zero-terminated settings text as text: UTF-8 when the bytes are valid UTF-8
// (the system's code page here), else Windows-1252 (the suite's 8-bit text). Throws
// r200::Error for a text longer than kMaxSettingsTextBytes.
QString decodeSettingsText(const char *bytes);

// Reads one value of the host's settings text: "name=value" lines split at CR LF, a lone CR
// or a lone LF. The name is everything before the first "=" and is compared without regard
// to case; blanks are kept on both sides; the first line with the name counts. A missing
// name yields an empty value.
QString settingsValue(const QString &text, const QString &name);

// settingsValue(), refusing with r200::Error a value longer than kMaxSettingsValueChars.
QString checkedSettingsValue(const QString &text, const QString &name);

} // namespace r200::module
