#pragma once

#include <QDate>
#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QVariant>

namespace r200::sql {

// Update flags of a field, as a data-access layer that writes rows back would use them.
enum class ProviderFlag {
    InUpdate = 0x1, // goes into the changed columns of an update
    InWhere = 0x2,  // goes into the row-locating condition
    InKey = 0x4,    // part of the key
    Hidden = 0x8,
};
Q_DECLARE_FLAGS(ProviderFlags, ProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ProviderFlags)

// One column of a query's current row.
class Field
{
public:
    Field(const QString &name, QMetaType type);

    const QString &name() const { return m_name; }
    QMetaType type() const { return m_type; }

    const QVariant &value() const { return m_value; }
    void setValue(const QVariant &value) { m_value = value; }
    bool isNull() const;

    // Conversions as the platform's fields make them. Text of a number uses the module's
    // locale (decimal comma); a date the module's short date format. A null reads as an
    // empty text, 0 or an invalid date.
    QString asString() const;
    int asInteger() const;   // throws r200::Error when the value is no 32-bit integer
    double asFloat() const;  // throws r200::Error when the value is no number
    // A date or a timestamp without time zone as its wall time in UTC (see Query).
    QDateTime asDateTime() const;
    QDate asDate() const;

    ProviderFlags providerFlags() const { return m_providerFlags; }
    void setProviderFlags(ProviderFlags flags) { m_providerFlags = flags; }
    bool required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }

private:
    QString m_name;
    QMetaType m_type;
    QVariant m_value;
    ProviderFlags m_providerFlags = ProviderFlags(ProviderFlag::InUpdate) | ProviderFlag::InWhere;
    bool m_required = false;
};

} // namespace r200::sql
