#include "forms/numedit.h"

#include "platform/core/formatsettings.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/keychar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

QChar decimalSeparator()
{
    return r200::FormatSettings::current().decimalSeparator;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

constexpr char16_t kBackspace = 8;
constexpr char16_t kCtrlC = 3;
constexpr char16_t kCtrlV = 22;
constexpr char16_t kCtrlX = 24;

// QLineEdit's own space between its contents rectangle and the text, in pixels.
constexpr int kLineEditMarginPx = 2;

// Splits |value| into an integer part and exactly `decimals` decimals, rounded on the
// decimal digits with a half going away from zero. The number is first written with 18
// significant digits, as many as an extended float holds reliably of the 20 requested.
bool splitNumber(long double value, int decimals, std::string &intPart, std::string &fraction)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
    // buf: d.ddddddddddddddddde[+-]xx
    std::string digits;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits += *p;
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    int intDigits = exponent + 1;
    if (intDigits < 1) {
        digits.insert(0, size_t(1 - intDigits), '0');
        intDigits = 1;
    }
    const size_t keep = size_t(intDigits) + size_t(decimals);
    if (digits.size() < keep + 1)
        digits.append(keep + 1 - digits.size(), '0');
    const bool roundUp = digits[keep] >= '5';
    digits.resize(keep);
    if (roundUp) {
        int i = int(keep) - 1;
        while (i >= 0 && digits[size_t(i)] == '9')
            digits[size_t(i--)] = '0';
        if (i < 0) {
            digits.insert(0, 1, '1');
            ++intDigits;
        } else {
            ++digits[size_t(i)];
        }
    }
    intPart = digits.substr(0, size_t(intDigits));
    fraction = digits.substr(size_t(intDigits));
    const size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? std::string("0") : intPart.substr(firstNonZero);
    return digits.find_first_not_of('0') != std::string::npos;
}

QString numberText(long double value, int decimals, bool grouped)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    std::string intPart;
    std::string fraction;
    const bool nonZero = splitNumber(value, decimals, intPart, fraction);
    const r200::FormatSettings &fs = r200::FormatSettings::current();
    QString text;
    if (value < 0 && nonZero)
        text += QLatin1Char('-');
    for (size_t i = 0; i < intPart.size(); ++i) {
        if (grouped && i > 0 && (intPart.size() - i) % 3 == 0)
            text += fs.thousandSeparator;
        text += QLatin1Char(intPart[i]);
    }
    if (decimals > 0)
        text += fs.decimalSeparator + QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));
    return text;
}

} // namespace

// Refuses edits by the user that would make the text wider than the visible part of the
// control; text set by code passes unchecked.
class NumEditWidthValidator : public QValidator
{
public:
    explicit NumEditWidthValidator(TNumEdit *edit)
        : QValidator(edit)
        , m_edit(edit)
    {
    }
    State validate(QString &input, int &) const override
    {
        return m_edit->fitsWidth(input) ? Acceptable : Invalid;
    }

private:
    TNumEdit *m_edit;
};

TNumEdit::TNumEdit(QWidget *parent)
    : QLineEdit(parent)
{
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new NumEditWidthValidator(this));
}

TNumEdit::~TNumEdit() = default;

long double TNumEdit::TextToValue(const QString &text)
{
    const QChar sep = decimalSeparator();
    std::string acc = "0";
    bool hasSeparator = false;
    for (const QChar c : text) {
        if (c == sep) {
            if (!hasSeparator) {
                acc += '.';
                hasSeparator = true;
            }
        } else if (isDigit(c)) {
            acc += char(c.unicode());
        }
    }
    const bool onlyZero = acc == "0";
    if (acc.back() == '.')
        acc.pop_back();
    long double value = 0;
    const auto [end, ec] = std::from_chars(acc.data(), acc.data() + acc.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range)
        value = std::numeric_limits<long double>::infinity();
    if (!onlyZero && text.startsWith(QLatin1Char('-')))
        value = -value;
    return value;
}

QString TNumEdit::FixedText(long double value, int decimals)
{
    return numberText(value, decimals, false);
}

QString TNumEdit::GroupedText(long double value, int decimals)
{
    return numberText(value, decimals, true);
}

long double TNumEdit::Value() const
{
    // A freshly placed control may hold its own name as text; that reads as 0.
    if (!objectName().isEmpty() && text() == objectName())
        return 0;
    return TextToValue(text());
}

void TNumEdit::setValue(long double value)
{
    setText(FixedText(value, FDecimals));
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setAlignment(TAlignment alignment)
{
    if (alignment == FAlignment)
        return;
    FAlignment = alignment;
    Qt::Alignment a = Qt::AlignRight;
    if (alignment == taLeftJustify)
        a = Qt::AlignLeft;
    else if (alignment == taCenter)
        a = Qt::AlignHCenter;
    QLineEdit::setAlignment(a | Qt::AlignVCenter);
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setDecimals(int decimals)
{
    FDecimals = quint8(qBound(0, decimals, 255));
    setText(FixedText(Value(), FDecimals));
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setShowSeparator(bool show)
{
    if (show == FShowSeparator)
        return;
    FShowSeparator = show;
    update();
}

// ---- key filter ------------------------------------------------------------------------

void TNumEdit::keyPressEvent(QKeyEvent *event)
{
    const QChar c = r200::keyChar(event);
    // Keys without a character (arrows, Delete, Shift+Insert ...) are the native edit's,
    // and a read-only control edits nothing. Ctrl+A selects everything, as in any edit.
    if (c.isNull() || c.unicode() == 9 || isReadOnly() || event->matches(QKeySequence::SelectAll)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    QChar key = c;
    if (!r200::guard([&] { KeyPress(key); }, this) || key.isNull())
        return;
    processKey(key, event);
}

void TNumEdit::processKey(QChar key, QKeyEvent *event)
{
    switch (key.unicode()) {
    case kBackspace:
        QLineEdit::keyPressEvent(event);
        return;
    case kCtrlC:
        copy();
        return;
    case kCtrlX:
        cut();
        return;
    case kCtrlV:
        paste();
        return;
    default:
        insert(QString(key)); // the width check applies here as for a paste
        return;
    }
}

void TNumEdit::KeyPress(QChar &key)
{
    if (!key.isNull())
        ValidateKey(key);
    if (key == QLatin1Char('-'))
        ToggleSign(key);
    if (key == decimalSeparator())
        DecimalSeparatorKey(key);
    if (!key.isNull())
        LimitDecimals(key);
}

void TNumEdit::ValidateKey(QChar &key)
{
    const QChar sep = decimalSeparator();
    if (key == QLatin1Char(',') || key == QLatin1Char('.'))
        key = sep;
    const char16_t k = key.unicode();
    const bool admitted = isDigit(key) || k == u'-' || k == u',' || k == u'.' || k == kBackspace || k == kCtrlC
                          || k == kCtrlX || k == kCtrlV;
    if (!admitted) {
        refuse(key);
        return;
    }
    // Nothing may be typed in front of the minus sign.
    if (Value() < 0 && cursorPosition() == 0 && !hasSelectedText() && k != u'-') {
        refuse(key);
        return;
    }
    if (key == sep && FDecimals == 0)
        refuse(key);
}

void TNumEdit::ToggleSign(QChar &key)
{
    if (wholeTextSelected())
        return; // the "-" replaces everything as an ordinary character
    const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString before = text();
    const long double value = Value();
    QString after = before;
    if (value > 0)
        after.prepend(QLatin1Char('-'));
    else if (value < 0)
        after.remove(0, 1);
    if (after != before)
        setText(after);
    setCursorPosition(caret + int(after.size() - before.size()));
    key = QChar();
}

void TNumEdit::DecimalSeparatorKey(QChar &key)
{
    const QString t = text();
    const bool whole = wholeTextSelected();
    const qsizetype sepIndex = t.indexOf(decimalSeparator());
    if (sepIndex >= 0 && !whole) {
        setCursorPosition(int(sepIndex) + 1);
        key = QChar();
        return;
    }
    const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
    if (!whole && caret + FDecimals < t.size()) {
        // The digits behind the caret become the decimals, at most Decimals of them.
        setText(t.left(caret + FDecimals));
        setCursorPosition(caret);
    }
}

void TNumEdit::LimitDecimals(QChar &key)
{
    const QString t = text();
    const qsizetype p = t.indexOf(decimalSeparator()) + 1; // 1-based, 0 when none
    const int caret = cursorPosition();
    if (p == 0 || caret < p || t.size() - p < FDecimals || hasSelectedText())
        return;
    if (key.unicode() == kBackspace)
        return;
    if (caret != t.size()) {
        // A full decimal part: what the key inserts pushes the last decimal out.
        if (isDigit(key) || key.unicode() == kCtrlV) {
            setText(t.left(t.size() - 1));
            setCursorPosition(caret);
        }
        return;
    }
    refuse(key);
}

void TNumEdit::refuse(QChar &key)
{
    beep();
    key = QChar();
}

void TNumEdit::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

bool TNumEdit::wholeTextSelected() const
{
    return selectionLength() == text().size(); // an empty text counts as wholly selected
}

bool TNumEdit::fitsWidth(const QString &candidate) const
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).marginsRemoved(textMargins());
    const int availablePx = r.width() - 2 * kLineEditMarginPx - 1; // 1: the caret
    return fontMetrics().horizontalAdvance(candidate) <= availablePx;
}

// ---- focus and mouse -------------------------------------------------------------------

void TNumEdit::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // Coming back from another window or a pop-up menu is no entry: nothing was left.
    const bool resumed = m_entered && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
    if (resumed || m_refocusing) {
        QLineEdit::focusInEvent(event);
        if (m_refocusing)
            selectAll();
        return;
    }
    m_entered = true;
    m_selectOnClick = reason == Qt::MouseFocusReason;
    setText(FixedText(Value(), FDecimals));
    QLineEdit::focusInEvent(event);
    r200::guard([&] { Q_EMIT OnEnter(this); }, this);
    selectAll();
}

void TNumEdit::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    m_selectOnClick = false;
    if (!m_entered || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    if (!CheckRange())
        return; // the focus is back here; no exit
    m_entered = false;
    update();
    QLineEdit::focusOutEvent(event);
    r200::guard([&] { Q_EMIT OnExit(this); }, this);
}

bool TNumEdit::CheckRange()
{
    if (FMaxValue == 0 && FMinValue == 0)
        return true;
    // A control that is being hidden or disabled cannot take the focus back: it is left.
    if (!isVisible() || !isEnabled())
        return true;
    const long double value = Value();
    if (value <= FMaxValue && value >= FMinValue)
        return true;
    if (FOnOutOfRange)
        r200::guard([&] { FOnOutOfRange(this); }, this);
    else
        beep();
    selectAll();
    m_refocusing = true;
    setFocus(Qt::OtherFocusReason);
    m_refocusing = false;
    return false;
}

void TNumEdit::mousePressEvent(QMouseEvent *event)
{
    // Qt gives the focus before the press arrives; the entry remembered that it came
    // with the mouse, so a click into an unfocused control selects everything.
    const bool selectAfter = m_selectOnClick && event->button() == Qt::LeftButton;
    m_selectOnClick = false;
    QLineEdit::mousePressEvent(event);
    if (selectAfter)
        selectAll();
}

// ---- painting --------------------------------------------------------------------------

QString TNumEdit::paintedText() const
{
    return FShowSeparator ? GroupedText(Value(), FDecimals) : FixedText(Value(), FDecimals);
}

QRect TNumEdit::paintedArea() const
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).marginsRemoved(textMargins());
}

QPoint TNumEdit::TextMargins() const
{
    // The frame lies outside paintedArea() already. Horizontally the native edit keeps its
    // own margin; vertically it centres its line, and the painted number sits where the
    // native text does, so that entering and leaving do not make the number jump.
    const QRect r = paintedArea();
    return QPoint(kLineEditMarginPx, (r.height() - fontMetrics().height() + 1) / 2);
}

QPoint TNumEdit::paintedTextOrigin() const
{
    const QRect r = paintedArea();
    const QPoint m = TextMargins();
    const int textWidthPx = fontMetrics().horizontalAdvance(paintedText());
    const int rightPx = r.x() + r.width(); // one past the last pixel
    int x = r.x() + m.x();
    if (FAlignment == taRightJustify)
        x = rightPx - textWidthPx - m.x() - 1;
    else if (FAlignment == taCenter)
        x = (r.x() + rightPx - textWidthPx) / 2;
    return QPoint(x, r.y() + m.y() + fontMetrics().ascent());
}

void TNumEdit::paintEvent(QPaintEvent *event)
{
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect r = paintedArea();
    painter.fillRect(r, palette().brush(QPalette::Base));
    painter.setClipRect(r);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(paintedTextOrigin(), paintedText());
}
