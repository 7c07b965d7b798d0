/*
 * Keeps a date that may be null in a masked line edit. m_value holds the value, and showValue()
 * writes it in the current short date format. Leaving the field parses the text back through
 * commitText(), which empties, rejects or sets the value.
 */
#include "platform/widgets/dateedit.h"

#include "platform/core/formatsettings.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/messageservice.h"

#include <QFocusEvent>

namespace r200 {

namespace {

// Each d, M or y becomes a required digit and every other character stays literal, so "dd/MM/yyyy"
// gives "99/99/9999;_", with blanks shown as underscores.
QString maskFor(const QString &qtFormat)
{
    QString mask;
    for (const QChar c : qtFormat)
        mask += (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) ? QLatin1Char('9') : c;
    return mask + QStringLiteral(";_");
}

} // namespace

DateEdit::DateEdit(QWidget *parent, Kind kind)
    : QLineEdit(parent)
    , m_kind(kind)
{
    setInputMask(maskFor(FormatSettings::current().qtDateFormat()));
    showValue();
}

void DateEdit::setDateTime(const QDateTime &value)
{
    QDateTime v = value;
    // The date kind drops the time of day, so two values on the same day compare equal and emit no
    // dateChanged.
    if (v.isValid() && m_kind == Kind::Date)
        v = v.date().startOfDay();
    const bool changed = v != m_value;
    m_value = v;
    showValue();
    if (changed)
        Q_EMIT dateChanged();
}

void DateEdit::setDate(const QDate &date)
{
    setDateTime(date.isValid() ? date.startOfDay() : QDateTime());
}

QString DateEdit::dateText() const
{
    return m_value.isValid() ? m_value.date().toString(FormatSettings::current().qtDateFormat()) : QString();
}

void DateEdit::showValue()
{
    const QString text = dateText();
    if (text.isEmpty())
        clear();
    else
        setText(text);
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Runs behind guard(), so an exception from committing or from a dateChanged handler shows an
    // error box instead of crossing the event loop.
    guard([this] { commitText(); }, this);
}

void DateEdit::commitText()
{
    // The mask leaves separators in place; an edit with no digit is empty.
    const QString typed = text();
    bool anyDigit = false;
    for (const QChar c : typed)
        anyDigit = anyDigit || c.isDigit();
    if (!anyDigit) {
        setDateTime(QDateTime());
        return;
    }
    const QDate d = QDate::fromString(typed, FormatSettings::current().qtDateFormat());
    if (!d.isValid()) {
        // The typed text is kept before showValue() restores the previous value, so the warning
        // quotes what the user typed.
        const QString shown = typed;
        showValue();
        MessageService::warning(this, QStringLiteral("'%1' não é uma data válida").arg(shown));
        return;
    }
    // A typed date keeps the time of day the edit held, as the date-and-time kind hides it.
    const QTime time = (m_kind == Kind::DateTime && m_value.isValid()) ? m_value.time() : QTime(0, 0);
    setDateTime(QDateTime(d, time));
}

} // namespace r200
