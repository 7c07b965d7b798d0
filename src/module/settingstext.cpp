/*
 * Turns the host's zero-terminated settings bytes into text and reads "name=value" entries from
 * it. decodeSettingsText bounds the length, tries UTF-8 and falls back to Windows-1252.
 * settingsValue scans the text line by line, and checkedSettingsValue adds a length limit on the
 * value it returns.
 */
#include "module/settingstext.h"

#include "platform/core/cp1252.h"
#include "platform/core/errors.h"

#include <QStringDecoder>

#include <cstring>

namespace r200::module {

QString decodeSettingsText(const char *bytes)
{
    if (!bytes)
        return QString();
    // Scanning stops after kMaxSettingsTextBytes + 1 bytes, so a long buffer is never read far
    // past the limit. A result of exactly 65537 means the text is too long.
    const size_t length = ::strnlen(bytes, size_t(kMaxSettingsTextBytes) + 1);
    if (length > size_t(kMaxSettingsTextBytes))
        throw Error(QStringLiteral("Texto de configuração longo demais (mais de %1 bytes)").arg(kMaxSettingsTextBytes));
    const QByteArray raw = QByteArray::fromRawData(bytes, qsizetype(length));
    // Stateless keeps nothing between calls, so hasError() reports any invalid sequence in this
    // one buffer.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    return cp1252::decode(raw);
}

QString settingsValue(const QString &text, const QString &name)
{
    qsizetype start = 0;
    // The "<=" also visits the empty line after a final line break. Empty text gives one empty
    // line with no "=", and then start becomes 1 and the loop ends.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
            ++end;
        const QStringView line = QStringView(text).mid(start, end - start);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).toString();
        // CR LF is one break: the LF is skipped so it does not start an extra empty line.
        if (end < text.size() && text.at(end) == QLatin1Char('\r') && end + 1 < text.size()
            && text.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return QString();
}

QString checkedSettingsValue(const QString &text, const QString &name)
{
    QString value = settingsValue(text, name);
    if (value.size() > kMaxSettingsValueChars)
        throw Error(QStringLiteral("Valor de %1 longo demais no texto de configuração (mais de %2 caracteres)")
                        .arg(name)
                        .arg(kMaxSettingsValueChars));
    return value;
}

} // namespace r200::module
