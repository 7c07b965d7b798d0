#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace r200 {

// A failure with a text for the user. Database errors, conversion errors and the module's
// own refusals all derive from it; the event-boundary guard shows its text in an error box.
class Error : public std::exception
{
public:
    explicit Error(const QString &text);
    virtual ~Error() = default;
    const QString &text() const noexcept { return m_text; }
    // What a box tells the user: the text, or, for an error in another layer's words (the
    // database's), what happened and what to do, with that layer's text kept as detail.
    virtual QString userText() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The silent abort: ends an event handler without any message.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// Raises the silent abort.
[[noreturn]] void abort();

} // namespace r200
