/*
 * Builds Error with a UTF-8 copy of its text for what(), and raises the silent Abort.
 */
#include "platform/core/errors.h"

namespace r200 {

Error::Error(const QString &text)
    : m_text(text)
    , m_utf8(text.toUtf8())
{
}

void abort()
{
    throw Abort();
}

} // namespace r200
