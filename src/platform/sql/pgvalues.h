#pragma once

// Values between libpq's text format and QVariant, for the data-access layer's own files
// (only they include libpq).

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include <vector>

namespace r200::sql::pg {

// The type a column of the server's type arrives as: numbers as doubles (integers as int or
// qlonglong), dates and times as Qt's, bytea as bytes, anything else as text.
QMetaType metaTypeOf(Oid oid);
// The server's own name of a built-in scalar type ("numeric", "date"...); empty otherwise.
QString typeNameOf(Oid oid);
// One value of a result in text format. A timestamp without a zone comes as its wall time in
// UTC (Qt::UTC): its date and time as the server wrote them, valid in any workstation zone; one
// with a zone comes as the workstation's local time.
QVariant fromText(const char *raw, int length, Oid oid);

// A value as it travels: the text the server reads in the placeholder's type (bytes as they
// are). Not for a null.
QByteArray wireText(const QVariant &value);

// Parameter values for PQsendQueryParams and friends: text format, the type left to the
// server (it reads the value in the placeholder's type, as it would a quoted literal), bytes
// in binary format, a QVariantList as one array literal (cast the placeholder to the array's
// type: ":LISTA::numeric[]"). The arrays stay valid while the object lives.
class Params
{
public:
    void add(const QVariant &value);
    int count() const { return int(m_values.size()); }
    const char *const *values() const { return m_values.data(); }
    const int *lengths() const { return m_lengths.data(); }
    const int *formats() const { return m_formats.data(); }

private:
    std::vector<QByteArray> m_data;
    std::vector<const char *> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

} // namespace r200::sql::pg
