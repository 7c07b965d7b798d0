#pragma once

#include <QDateTime>
#include <QLineEdit>

namespace r200 {

// A date edit that can be empty (Qt's own cannot). Typing is masked as the module's short
// date ("dd/mm/yyyy"). The date-and-time kind keeps a time of day that it does not show.
// An empty edit yields a null value.
class DateEdit : public QLineEdit
{
    Q_OBJECT

public:
    enum class Kind { Date, DateTime };

    explicit DateEdit(QWidget *parent = nullptr, Kind kind = Kind::Date);

    Kind kind() const { return m_kind; }

    bool isEmpty() const { return !m_value.isValid(); }
    QDateTime dateTime() const { return m_value; } // null when empty
    QDate date() const { return m_value.date(); }   // null when empty
    void setDateTime(const QDateTime &value);       // a null value empties the edit
    void setDate(const QDate &date);
    void clearDate() { setDateTime(QDateTime()); }

    // What the edit shows: the short date, or "" when empty.
    QString dateText() const;

Q_SIGNALS:
    void dateChanged();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void commitText();
    void showValue();

    Kind m_kind;
    QDateTime m_value;
};

} // namespace r200
