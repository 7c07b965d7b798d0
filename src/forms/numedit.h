#pragma once

#include <QLineEdit>

#include <functional>

class QValidator;

// A single-line edit for one number. It filters the typed keys, keeps the number of decimals
// in check while typing, shows the bare number while it has the focus and the formatted
// number while it has not, and can check a range when the user leaves it.
//
// The number is not stored: Value() reads the text, setValue() rewrites it. The text may
// hold anything that was pasted or set by code; a reader that needs a number takes Value().
// A window that places the control sets Decimals (and Value where it has one), as the form
// data of the platform always did: that is what puts the text "0" into a fresh control.
class TNumEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int Decimals READ Decimals WRITE setDecimals)
    Q_PROPERTY(bool ShowSeparator READ ShowSeparator WRITE setShowSeparator)

public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    using TNotifyEvent = std::function<void(QObject *sender)>;

    explicit TNumEdit(QWidget *parent = nullptr);
    ~TNumEdit() override;

    long double Value() const;
    void setValue(long double value);

    TAlignment Alignment() const { return FAlignment; }
    void setAlignment(TAlignment alignment);

    int Decimals() const { return FDecimals; }
    void setDecimals(int decimals); // 0 to 255

    bool ShowSeparator() const { return FShowSeparator; }
    void setShowSeparator(bool show);

    long double MaxValue() const { return FMaxValue; }
    void setMaxValue(long double value) { FMaxValue = value; }
    long double MinValue() const { return FMinValue; }
    void setMinValue(long double value) { FMinValue = value; }

    // Called with the control as sender when the range check fails; without it, a beep.
    const TNotifyEvent &OnOutOfRange() const { return FOnOutOfRange; }
    void setOnOutOfRange(TNotifyEvent handler) { FOnOutOfRange = std::move(handler); }

    // The two text forms of a number: exactly `decimals` decimals, a half rounded away from
    // zero, the module's decimal separator; the grouped form adds the thousands separator.
    static QString FixedText(long double value, int decimals);
    static QString GroupedText(long double value, int decimals);
    // The text-to-number rule: digits and the first decimal separator count, a leading "-"
    // makes the number negative, everything else is skipped.
    static long double TextToValue(const QString &text);

    // What the control paints while it does not have the focus, and where (widget pixels).
    QString paintedText() const;
    QRect paintedArea() const;        // inside the frame and the text margins
    QPoint paintedTextOrigin() const; // left end of the base line

Q_SIGNALS:
    // Focus entered (after the text was rewritten) and left (after the range check passed).
    void OnEnter(QObject *sender);
    void OnExit(QObject *sender);
    // The default beep was given: a refused key or a failed range check without handler.
    void beeped();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The key filter; each step works on `key`, a null QChar means the key was swallowed.
    void KeyPress(QChar &key);
    void ValidateKey(QChar &key);
    void ToggleSign(QChar &key);
    void DecimalSeparatorKey(QChar &key);
    void LimitDecimals(QChar &key);
    bool CheckRange();
    QPoint TextMargins() const; // (mx, my) in pixels

    void refuse(QChar &key);
    void beep();
    bool wholeTextSelected() const;
    void processKey(QChar key, QKeyEvent *event);
    // True when a text would fit the visible width: the native edit takes no more from
    // the user than it can show.
    bool fitsWidth(const QString &text) const;

    friend class NumEditWidthValidator;

    TAlignment FAlignment = taRightJustify;
    quint8 FDecimals = 2;
    long double FMaxValue = 0;
    long double FMinValue = 0;
    bool FShowSeparator = true;
    TNotifyEvent FOnOutOfRange;

    bool m_entered = false;       // between a real entry and a real exit
    bool m_selectOnClick = false; // the focus came with a mouse press
    bool m_refocusing = false;    // a failed range check is taking the focus back
};
