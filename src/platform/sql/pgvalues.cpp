#include "platform/sql/pgvalues.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <QRegularExpression>

#include <array>
#include <charconv>
#include <string_view>

namespace r200::sql::pg {

namespace {

// Type identifiers of the server's built-in types.
enum : Oid {
    kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kRegproc = 24, kText = 25,
    kOid = 26, kXid = 28, kCid = 29, kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043,
    kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700,
};

} // namespace

QMetaType metaTypeOf(Oid oid)
{
    switch (oid) {
    case kBool: return QMetaType::fromType<bool>();
    case kInt8: return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4:
    case kRegproc:
    case kXid:
    case kCid: return QMetaType::fromType<int>();
    case kOid: return QMetaType::fromType<uint>();
    case kFloat4:
    case kFloat8:
    case kNumeric: return QMetaType::fromType<double>();
    case kDate: return QMetaType::fromType<QDate>();
    case kTime:
    case kTimetz: return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestamptz: return QMetaType::fromType<QDateTime>();
    case kBytea: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
    }
}

QString typeNameOf(Oid oid)
{
    switch (oid) {
    case kBool: return QStringLiteral("bool");
    case kInt8: return QStringLiteral("int8");
    case kInt2: return QStringLiteral("int2");
    case kInt4: return QStringLiteral("int4");
    case kOid: return QStringLiteral("oid");
    case kFloat4: return QStringLiteral("float4");
    case kFloat8: return QStringLiteral("float8");
    case kNumeric: return QStringLiteral("numeric");
    case kText: return QStringLiteral("text");
    case kVarchar: return QStringLiteral("varchar");
    case kBpchar: return QStringLiteral("bpchar");
    case kName: return QStringLiteral("name");
    case kChar: return QStringLiteral("char");
    case kUnknown: return QStringLiteral("unknown");
    case kDate: return QStringLiteral("date");
    case kTime: return QStringLiteral("time");
    case kTimetz: return QStringLiteral("timetz");
    case kTimestamp: return QStringLiteral("timestamp");
    case kTimestamptz: return QStringLiteral("timestamptz");
    case kBytea: return QStringLiteral("bytea");
    default: return QString();
    }
}

namespace {

// A number as the server writes it. Plain decimals, nearly all of them, are read straight from
// the bytes (as exactly as Qt reads them, and many times faster); the rest goes through Qt.
double toDouble(const char *raw, int length)
{
    const std::string_view text(raw, size_t(length));
    if (text == "Infinity")
        return qInf();
    if (text == "-Infinity")
        return -qInf();
    if (text == "NaN")
        return qQNaN();
    double value = 0;
    const auto [end, error] = std::from_chars(raw, raw + length, value);
    if (error == std::errc() && end == raw + length)
        return value;
    return QString::fromUtf8(raw, length).toDouble();
}

QVariant dateFromText(const QString &s, Oid oid)
{
    switch (oid) {
    case kDate: return QVariant(QDate::fromString(s, Qt::ISODate));
    case kTime: return QVariant(QTime::fromString(s, Qt::ISODateWithMs));
    case kTimetz: return QVariant(QTime::fromString(s.left(s.indexOf(QRegularExpression(QStringLiteral("[+-]")))), Qt::ISODateWithMs));
    case kTimestamp: {
        // A timestamp without time zone is a wall time with no zone: read in UTC, which has no
        // daylight-saving gaps, it exists whatever the workstation's zone. Read as a local time
        // it would not exist where a jump skips it (midnight of a Brazilian DST start before
        // 2019), and would print blank.
        QString iso = s;
        iso.replace(QLatin1Char(' '), QLatin1Char('T'));
        return QVariant(QDateTime::fromString(iso + QLatin1Char('Z'), Qt::ISODateWithMs));
    }
    case kTimestamptz: {
        QString iso = s;
        iso.replace(QLatin1Char(' '), QLatin1Char('T'));
        // The server writes a whole-hour offset as "-03"; ISO wants "-03:00".
        const int sign = qMax(iso.lastIndexOf(QLatin1Char('+')), iso.lastIndexOf(QLatin1Char('-')));
        if (sign > 10 && iso.size() - sign == 3)
            iso += QStringLiteral(":00");
        return QVariant(QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime());
    }
    default:
        return QVariant();
    }
}

bool isDateOid(Oid oid)
{
    return oid == kDate || oid == kTime || oid == kTimetz || oid == kTimestamp || oid == kTimestamptz;
}

// Dates repeat down the rows of a result (a day's production, a slaughter), and making a local
// date-time asks the C library for the zone's offset, which costs more than all the rest of a
// row: the values of the texts seen last are kept, per thread, in a table of a few slots.
QVariant cachedDateFromText(const char *raw, int length, Oid oid)
{
    struct Slot
    {
        Oid oid = 0;
        QByteArray text;
        QVariant value;
    };
    constexpr size_t SlotCount = 256;
    thread_local std::array<Slot, SlotCount> slots;
    const QByteArrayView text(raw, length);
    Slot &slot = slots[(qHashBits(raw, size_t(length)) ^ oid) % SlotCount];
    if (slot.oid == oid && slot.text == text)
        return slot.value;
    slot.value = dateFromText(QString::fromUtf8(raw, length), oid);
    slot.oid = oid;
    slot.text = text.toByteArray();
    return slot.value;
}

} // namespace

QVariant fromText(const char *raw, int length, Oid oid)
{
    if (oid == kBytea) {
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(raw), &size);
        if (!bytes)
            return QVariant(QByteArray());
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return QVariant(out);
    }
    if (isDateOid(oid))
        return cachedDateFromText(raw, length, oid);
    if (oid == kFloat4 || oid == kFloat8 || oid == kNumeric)
        return QVariant(toDouble(raw, length));
    const QString s = QString::fromUtf8(raw, length);
    switch (oid) {
    case kBool: return QVariant(s == QLatin1String("t"));
    case kInt8: return QVariant(s.toLongLong());
    case kInt2:
    case kInt4:
    case kRegproc:
    case kXid:
    case kCid: return QVariant(s.toInt());
    case kOid: return QVariant(s.toUInt());
    default:
        return QVariant(s);
    }
}

namespace {

// One element of an array literal: numbers as they are, anything else double-quoted.
QByteArray arrayElement(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return "NULL";
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toLatin1();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toLongLong());
    default: {
        QByteArray out = "\"";
        for (const char c : value.toString().toUtf8()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + '"';
    }
    }
}

} // namespace

QByteArray wireText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toLatin1();
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QVariantList: {
        // A list travels as one array value, read in the placeholder's array type.
        QByteArray array = "{";
        const QVariantList items = value.toList();
        for (qsizetype i = 0; i < items.size(); ++i)
            array += (i ? "," : "") + arrayElement(items.at(i));
        return array + '}';
    }
    default:
        return value.toString().toUtf8();
    }
}

void Params::add(const QVariant &value)
{
    const bool invalidDate = (value.typeId() == QMetaType::QDate && !value.toDate().isValid())
                             || (value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid());
    if (!value.isValid() || value.isNull() || invalidDate) {
        m_data.emplace_back();
        m_values.push_back(nullptr);
        m_lengths.push_back(0);
        m_formats.push_back(0);
        return;
    }
    m_data.push_back(wireText(value));
    // The bytes live on the heap: the pointer stays valid when the vector grows.
    m_values.push_back(m_data.back().constData());
    m_lengths.push_back(int(m_data.back().size()));
    m_formats.push_back(value.typeId() == QMetaType::QByteArray ? 1 : 0);
}

} // namespace r200::sql::pg
