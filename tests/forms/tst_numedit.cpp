/*
 * Pins the behaviour of TNumEdit, a numeric text field, placed in a window above a plain QLineEdit
 * that receives the focus when leaving. typeKeys turns a string into key clicks, and inkColumns
 * finds the painted columns in a grabbed image. The tests cover reading Value from free text, the
 * fixed and grouped forms of a number, the key filter with its caret moves and beeps, pasting, the
 * width limit on typing, painting and alignment while unfocused, and the range check that keeps
 * the focus. Every slot starts from init with the field unfocused and comma and point separators;
 * pointAsDecimalSeparator swaps them, so init must set them again.
 */
#include "forms/numedit.h"
#include "platform/core/formatsettings.h"

#include "messagerecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Types `keys` into the focused widget: '\b' is Backspace, '\r' Enter, other control
// characters are Ctrl+letter (1 = Ctrl+A ... 26 = Ctrl+Z), everything else is typed.
static void typeKeys(QWidget *w, const QString &keys)
{
    for (const QChar c : keys) {
        const char16_t u = c.unicode();
        if (u == u'\b')
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (u == u'\r')
            QTest::keyClick(w, Qt::Key_Return);
        else if (u >= 1 && u <= 26)
            QTest::keyClick(w, Qt::Key(Qt::Key_A + (u - 1)), Qt::ControlModifier);
        else
            QTest::keyClick(w, char(c.toLatin1()));
    }
}

// Columns of the widget's image where something other than the background colour was
// painted inside `area`; (-1, -1) when nothing was.
static QPair<int, int> inkColumns(QWidget *w, const QRect &area)
{
    // Compares the grabbed pixels with the Base colour. Each column is scanned only until its
    // first differing pixel, so first ends as the leftmost inked column and last as the rightmost.
    const QImage img = w->grab().toImage();
    const QRgb background = w->palette().color(QPalette::Base).rgb();
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (img.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

class TestNumEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    TNumEdit *m_edit = nullptr;
    // The focus target for leave(); it lets the edit lose focus while the window stays active.
    QLineEdit *m_other = nullptr;

    void enter()
    {
        m_edit->setFocus(Qt::OtherFocusReason);
        QVERIFY(m_edit->hasFocus());
    }
    void leave()
    {
        m_other->setFocus(Qt::OtherFocusReason);
        QVERIFY(m_other->hasFocus());
    }

private Q_SLOTS:
    void init()
    {
        r200::FormatSettings::current().decimalSeparator = QLatin1Char(',');
        r200::FormatSettings::current().thousandSeparator = QLatin1Char('.');
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        // The width is fixed at 160 so that typingStopsAtTheVisibleWidth has a known width to
        // fill.
        m_edit = new TNumEdit(m_window.get());
        m_edit->setObjectName(QStringLiteral("NumEdit1"));
        m_edit->setFixedWidth(160);
        m_other = new QLineEdit(m_window.get());
        layout->addWidget(m_edit);
        layout->addWidget(m_other);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Each test starts with the focus in m_other, so the first enter() is a real entry;
        // emptyControlOnEntryAndPainted counts exactly one OnEnter.
        leave();
    }
    void cleanup()
    {
        m_window.reset();
        // The clipboard is cleared because the key filter and paste tests write into it.
        QApplication::clipboard()->clear();
    }

    void valueReadsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");

        // Digits are collected and the thousand point is skipped. Only the first comma counts as
        // the decimal separator, so "1,2,3" reads 1.23. A minus counts only as the first
        // character: " -5" reads 5 and "12-" reads 12. Text that yields no digit reads 0.
        QTest::newRow("grouped number") << "1.234,56" << 1234.56;
        QTest::newRow("leading minus") << "-12" << -12.0;
        QTest::newRow("trailing minus is ignored") << "12-" << 12.0;
        QTest::newRow("empty text") << "" << 0.0;
        QTest::newRow("lone minus") << "-" << 0.0;
        QTest::newRow("second separator skipped") << "1,2,3" << 1.23;
        QTest::newRow("blank before the minus makes it positive") << " -5" << 5.0;
        QTest::newRow("trailing separator") << "12," << 12.0;
        QTest::newRow("leading separator") << ",5" << 0.5;
        QTest::newRow("letters only") << "abc" << 0.0;
        QTest::newRow("letters around digits") << "a1b2" << 12.0;
        QTest::newRow("not rounded to Decimals") << "12,5" << 12.5;
        // A text equal to the control's own object name reads as 0, while "NumEdit2" is read for
        // its digit, giving 2.
        QTest::newRow("own component name reads as 0") << "NumEdit1" << 0.0;
        QTest::newRow("another component name does not") << "NumEdit2" << 2.0;
        QTest::newRow("non-ASCII digits are skipped") << QString::fromUtf8("\u0661\u0662") << 0.0;
    }
    void valueReadsTheText()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // Decimals is 0, yet "12,5" reads 12.5: reading does not round to Decimals.
        m_edit->setDecimals(0);
        m_edit->setText(text);
        QCOMPARE(double(m_edit->Value()), value);
        QCOMPARE(m_edit->text(), text); // reading never changes the text
    }

    void numberForms_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("grouped");

        // Rounding is half away from zero on the decimal value. 0.125 to two places gives 0,13,
        // and -12.5 gives -13. -0.001 gives 0,00 with no minus. 999.5 carries to 1000, which then
        // takes a group point.
        QTest::newRow("two decimals") << 1234.5 << 2 << "1234,50" << "1.234,50";
        QTest::newRow("no decimals, no separator") << 1234567.0 << 0 << "1234567" << "1.234.567";
        QTest::newRow("a half rounds up") << 12.5 << 0 << "13" << "13";
        QTest::newRow("a negative half rounds away from zero") << -12.5 << 0 << "-13" << "-13";
        QTest::newRow("an exact binary half in the decimals") << 0.125 << 2 << "0,13" << "0,13";
        QTest::newRow("carry into a new digit and group") << 999.5 << 0 << "1000" << "1.000";
        QTest::newRow("zero") << 0.0 << 2 << "0,00" << "0,00";
        QTest::newRow("tiny negative rounds to an unsigned zero") << -0.001 << 2 << "0,00" << "0,00";
        QTest::newRow("negative grouped") << -1234567.891 << 2 << "-1234567,89" << "-1.234.567,89";
        QTest::newRow("three digits take no separator") << 123.0 << 1 << "123,0" << "123,0";
        QTest::newRow("sixteen digits") << 1e15 << 0 << "1000000000000000" << "1.000.000.000.000.000";
        QTest::newRow("below one") << 0.07 << 1 << "0,1" << "0,1";
    }
    void numberForms()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, fixed);
        QFETCH(QString, grouped);
        QCOMPARE(TNumEdit::FixedText(value, decimals), fixed);
        QCOMPARE(TNumEdit::GroupedText(value, decimals), grouped);

        // The same value goes through the control. text always holds the fixed form, and
        // ShowSeparator changes only what is painted.
        m_edit->setDecimals(decimals);
        m_edit->setValue(value);
        QCOMPARE(m_edit->text(), fixed);
        m_edit->setShowSeparator(true);
        QCOMPARE(m_edit->paintedText(), grouped);
        m_edit->setShowSeparator(false);
        QCOMPARE(m_edit->paintedText(), fixed);
    }

    void writingDecimalsRewritesTheText_data()
    {
        QTest::addColumn<QString>("textBefore");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("textAfter");

        // Setting Decimals rewrites the text through its value: an empty text becomes zero in the
        // new form, "x9.999y" reads 9999, and "2,5" rounds to 3.
        QTest::newRow("empty control, 0 decimals") << "" << 0 << "0";
        QTest::newRow("empty control, 2 decimals") << "" << 2 << "0,00";
        QTest::newRow("free text normalised") << "x9.999y" << 0 << "9999";
        QTest::newRow("decimals rounded away") << "2,5" << 0 << "3";
    }
    void writingDecimalsRewritesTheText()
    {
        QFETCH(QString, textBefore);
        QFETCH(int, decimals);
        QFETCH(QString, textAfter);
        m_edit->setText(textBefore);
        m_edit->setDecimals(decimals);
        QCOMPARE(m_edit->text(), textAfter);
    }

    void emptyControlOnEntryAndPainted_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0 decimals") << 0 << "0";
        QTest::newRow("2 decimals") << 2 << "0,00";
    }
    void emptyControlOnEntryAndPainted()
    {
        QFETCH(int, decimals);
        QFETCH(QString, shown);
        m_edit->setDecimals(decimals);
        // An empty text reads 0 and is painted as zero in the current decimals. On entry the text
        // itself becomes that zero, fully selected, and OnEnter fires once.
        m_edit->setText(QString());
        QCOMPARE(double(m_edit->Value()), 0.0);
        QCOMPARE(m_edit->paintedText(), shown);
        QSignalSpy entered(m_edit, &TNumEdit::OnEnter);
        enter();
        QCOMPARE(m_edit->text(), shown);
        QCOMPARE(m_edit->selectedText(), shown);
        QCOMPARE(entered.count(), 1);
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("caret"); // -1: the whole text selected
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("caretAfter");
        QTest::addColumn<int>("beeps");

        // Each row gives the starting text, Decimals, caret, the keys typed, then the text and
        // caret after them and the number of beeps, one per refused key.
        QTest::newRow("digits are typed") << "" << 2 << 0 << "12" << "12" << 2 << 0;
        QTest::newRow("a typed key replaces the whole selection") << "0,00" << 2 << -1 << "7" << "7" << 1 << 0;
        QTest::newRow("minus in a zero does nothing") << "0" << 0 << 1 << "-" << "0" << 1 << 0;
        QTest::newRow("minus with everything selected replaces it")
            << "0" << 0 << -1 << "-" << "-" << 1 << 0;
        QTest::newRow("lone minus then digits") << "0" << 0 << -1 << "-5" << "-5" << 2 << 0;
        // A minus toggles the sign of the whole number wherever the caret is, and the caret moves
        // so it stays by the same digit. In "123" with the caret at 2 it gives "-123" with the
        // caret at 3; a second minus removes the sign and the caret returns to 2.
        QTest::newRow("minus inside 123 keeps the caret by its digit")
            << "123" << 0 << 2 << "-" << "-123" << 3 << 0;
        QTest::newRow("minus at the start of 123") << "123" << 0 << 0 << "-" << "-123" << 1 << 0;
        QTest::newRow("minus twice gives the number back") << "123" << 0 << 2 << "--" << "123" << 2 << 0;
        // With the caret at 0, in front of the minus, a digit is refused with a beep; behind the
        // minus it is inserted.
        QTest::newRow("digit in front of the minus refused") << "-12" << 0 << 0 << "5" << "-12" << 0 << 1;
        QTest::newRow("digit behind the minus admitted") << "-12" << 0 << 1 << "5" << "-512" << 2 << 0;
        // With Decimals 2 and two decimals present, a digit at the end is refused. A digit typed
        // after the comma is inserted and the last decimal dropped: "9" at caret 2 in "1,23" gives
        // "1,92".
        QTest::newRow("digit at the end of a full decimal part refused")
            << "1,23" << 2 << 4 << "4" << "1,23" << 4 << 1;
        QTest::newRow("digit after the comma pushes the last decimal out")
            << "1,23" << 2 << 2 << "9" << "1,92" << 3 << 0;
        QTest::newRow("backspace at the end of a full decimal part")
            << "1,23" << 2 << 4 << "\b" << "1,2" << 3 << 0;
        QTest::newRow("backspace inside a full decimal part") << "1,23" << 2 << 3 << "\b" << "1,3" << 2 << 0;
        // The separator at caret 2 in "12345" gives "12,345", cut to Decimals digits as "12,34",
        // with the caret behind the comma at 3. When a comma is already present, the separator
        // only moves the caret behind it.
        QTest::newRow("separator turns the digits behind the caret into decimals")
            << "12345" << 2 << 2 << "," << "12,34" << 3 << 0;
        QTest::newRow("separator with few digits behind cuts nothing") << "123" << 2 << 2 << "," << "12,3" << 3 << 0;
        QTest::newRow("separator again moves the caret behind the comma")
            << "12,34" << 2 << 0 << "," << "12,34" << 3 << 0;
        // The point key is taken as the decimal separator, so "." types "," here.
        QTest::newRow("point is typed as the decimal separator") << "12" << 2 << 2 << "." << "12," << 3 << 0;
        QTest::newRow("separator refused with 0 decimals") << "12" << 0 << 2 << "," << "12" << 2 << 1;
        QTest::newRow("separator replaces a whole selection") << "12,34" << 2 << -1 << "," << "," << 1 << 0;
        QTest::newRow("letter refused") << "12" << 2 << 2 << "a" << "12" << 2 << 1;
        QTest::newRow("blank refused") << "12" << 2 << 2 << " " << "12" << 2 << 1;
        // Enter is refused here because the edit sits in a plain QWidget; in the report window
        // Enter moves to the next control.
        QTest::newRow("Enter refused outside a form window") << "12" << 2 << 2 << "\r" << "12" << 2 << 1;
        QTest::newRow("Ctrl+Z refused") << "12" << 2 << 2 << "\x1a" << "12" << 2 << 1;
        // Ctrl+A selects "5", and the typed "0" replaces it, leaving the caret at 1.
        QTest::newRow("Ctrl+A selects all: a digit then replaces the number") << "5" << 0 << 1 << "\x01" "0" << "0" << 1 << 0;
        QTest::newRow("Ctrl+X cuts the selection") << "12" << 2 << -1 << "\x18" << "" << 0 << 0;
        // The clipboard holds "7", so Ctrl+V at caret 2 in "1,23" acts like typing 7: "1,723" is
        // cut to "1,72".
        QTest::newRow("Ctrl+V into a full decimal part pushes the last decimal out")
            << "1,23" << 2 << 2 << "\x16" << "1,72" << 3 << 0;
        QTest::newRow("Ctrl+C inside a full decimal part changes nothing") << "1,23" << 2 << 3 << "\x03" << "1,23" << 3 << 0;
    }
    void keyFilter()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QString, result);
        QFETCH(int, caretAfter);
        QFETCH(int, beeps);

        m_edit->setDecimals(decimals);
        enter();
        m_edit->setText(text);
        if (caret < 0)
            m_edit->selectAll();
        else
            m_edit->setCursorPosition(caret);
        // Every row gets "7" on the clipboard; only the paste rows use it.
        QApplication::clipboard()->setText(QStringLiteral("7"));
        QSignalSpy beeped(m_edit, &TNumEdit::beeped);
        typeKeys(m_edit, keys);
        QCOMPARE(m_edit->text(), result);
        QCOMPARE(m_edit->cursorPosition(), caretAfter);
        QCOMPARE(beeped.count(), beeps);
    }

    void pastedTextIsNotFiltered_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("painted");
        QTest::addColumn<QString>("onEntry");

        // Pasted text goes in as it is. Value reads it by the rules of valueReadsTheText, painting
        // shows it in the fixed form for Decimals, and entry rewrites the text to that form. A
        // paste too wide for the control is refused whole, leaving the text empty.
        QTest::newRow("decimals into a 0-decimal control")
            << "12,5" << 0 << "\x16" << "12,5" << 12.5 << "13" << "13";
        QTest::newRow("letters") << "abc" << 2 << "\x16" << "abc" << 0.0 << "0,00" << "0,00";
        QTest::newRow("paste behind typed digits") << "3x" << 0 << "12\x16" << "123x" << 123.0 << "123" << "123";
        QTest::newRow("too wide for the control: refused")
            << QString(200, QLatin1Char('9')) << 0 << "\x16" << "" << 0.0 << "0" << "0";
    }
    void pastedTextIsNotFiltered()
    {
        QFETCH(QString, clipboard);
        QFETCH(int, decimals);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(QString, painted);
        QFETCH(QString, onEntry);

        QApplication::clipboard()->setText(clipboard);
        m_edit->setDecimals(decimals);
        enter();
        m_edit->setText(QString());
        typeKeys(m_edit, keys);
        QCOMPARE(m_edit->text(), text);
        QCOMPARE(double(m_edit->Value()), value);
        leave();
        QCOMPARE(m_edit->text(), text); // leaving does not rewrite
        QCOMPARE(m_edit->paintedText(), painted);
        enter();
        QCOMPARE(m_edit->text(), onEntry);
    }

    void typingStopsAtTheVisibleWidth()
    {
        m_edit->setDecimals(0);
        enter();
        m_edit->setText(QString());
        // Typing stops once the text fills the visible width. The typed text is therefore longer
        // than 3 and shorter than 200 characters, and narrower than the control.
        typeKeys(m_edit, QString(200, QLatin1Char('8')));
        const QString typed = m_edit->text();
        QVERIFY(typed.size() > 3);
        QVERIFY(typed.size() < 200);
        QVERIFY(m_edit->fontMetrics().horizontalAdvance(typed) < m_edit->width());

        const QString longText(200, QLatin1Char('7'));
        m_edit->setText(longText); // text set by code is never cut
        QCOMPARE(m_edit->text(), longText);
    }

    void groupedNumberWhileUnfocused()
    {
        m_edit->setDecimals(0);
        m_edit->setShowSeparator(true);
        // setValue writes the fixed form. The grouped form is only painted while unfocused, and
        // entry shows the fixed form fully selected.
        m_edit->setValue(1234567);
        QCOMPARE(m_edit->paintedText(), QStringLiteral("1.234.567"));
        enter();
        QCOMPARE(m_edit->text(), QStringLiteral("1234567"));
        QCOMPARE(m_edit->selectedText(), QStringLiteral("1234567"));
        leave();
        QCOMPARE(m_edit->paintedText(), QStringLiteral("1.234.567"));
    }

    void paintingFollowsTheAlignment_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::newRow("right") << int(TNumEdit::taRightJustify);
        QTest::newRow("left") << int(TNumEdit::taLeftJustify);
        QTest::newRow("centre") << int(TNumEdit::taCenter);
    }
    void paintingFollowsTheAlignment()
    {
        QFETCH(int, alignment);
        m_edit->setAlignment(TNumEdit::TAlignment(alignment));
        m_edit->setDecimals(2);
        m_edit->setValue(1234.5);

        // A 2 px margin is kept on the aligned side, and right-aligned text ends one pixel further
        // in. With area x 0, width 150 and text width 50, right alignment gives x = 150 - 2 - 1 -
        // 50 = 97, and centring gives (0 + 150 - 50) / 2 = 50.
        const QRect area = m_edit->paintedArea();
        const int marginPx = 2;
        const int textWidthPx = m_edit->fontMetrics().horizontalAdvance(QStringLiteral("1.234,50"));
        const int x = m_edit->paintedTextOrigin().x();
        if (alignment == TNumEdit::taRightJustify)
            QCOMPARE(x + textWidthPx, area.x() + area.width() - marginPx - 1);
        else if (alignment == TNumEdit::taLeftJustify)
            QCOMPARE(x, area.x() + marginPx);
        else
            QCOMPARE(x, (2 * area.x() + area.width() - textWidthPx) / 2);

        // What is painted lies where the text goes (a glyph's bearings aside).
        const QPair<int, int> ink = inkColumns(m_edit, area.adjusted(1, 1, -1, -1));
        QVERIFY(ink.first >= 0);
        QVERIFY2(ink.first >= x - 1 && ink.first <= x + 3, qPrintable(QString::number(ink.first)));
        QVERIFY2(ink.second <= x + textWidthPx && ink.second >= x + textWidthPx - 4,
                 qPrintable(QString::number(ink.second)));
    }

    void rangeCheckOnLeaving_data()
    {
        QTest::addColumn<double>("minValue");
        QTest::addColumn<double>("maxValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withHandler");
        QTest::addColumn<bool>("leaves");

        // Bounds are inclusive, and both bounds at 0 means no range. A single bound at 0 still
        // counts: with min 1 and max 0, "1" is above the maximum and the field keeps the focus.
        QTest::newRow("above the range, handler called") << 1.0 << 10.0 << "11" << true << false;
        QTest::newRow("above the range, beep without handler") << 1.0 << 10.0 << "11" << false << false;
        QTest::newRow("bounds are inclusive") << 1.0 << 10.0 << "10" << true << true;
        QTest::newRow("below the range") << 1.0 << 10.0 << "0,5" << true << false;
        QTest::newRow("both bounds 0: no range") << 0.0 << 0.0 << "-99" << true << true;
        QTest::newRow("a bound left at 0 is real") << 1.0 << 0.0 << "1" << true << false;
    }
    void rangeCheckOnLeaving()
    {
        QFETCH(double, minValue);
        QFETCH(double, maxValue);
        QFETCH(QString, text);
        QFETCH(bool, withHandler);
        QFETCH(bool, leaves);

        m_edit->setMinValue(minValue);
        m_edit->setMaxValue(maxValue);
        QList<QObject *> senders;
        if (withHandler)
            m_edit->setOnOutOfRange([&](QObject *sender) { senders << sender; });
        enter();
        m_edit->setText(text);
        // The caret is put at 0 so that the full selection checked after a failed leave must come
        // from the range check itself.
        m_edit->setCursorPosition(0);
        QSignalSpy exited(m_edit, &TNumEdit::OnExit);
        QSignalSpy entered(m_edit, &TNumEdit::OnEnter);
        QSignalSpy beeped(m_edit, &TNumEdit::beeped);
        // Tab tries to leave. An out-of-range value keeps the focus, selects the whole text, and
        // either calls the handler with the edit as sender or beeps when no handler is set. OnExit
        // fires only on a real leave, and OnEnter never fires because the focus was never lost.
        QTest::keyClick(m_edit, Qt::Key_Tab);

        QCOMPARE(m_edit->hasFocus(), !leaves);
        QCOMPARE(exited.count(), leaves ? 1 : 0);
        QCOMPARE(entered.count(), 0); // keeping the focus is no new entry
        QCOMPARE(m_edit->text(), text);
        if (leaves) {
            QVERIFY(senders.isEmpty());
            QCOMPARE(beeped.count(), 0);
        } else {
            QCOMPARE(m_edit->selectedText(), text);
            QCOMPARE(senders.count(), withHandler ? 1 : 0);
            if (withHandler)
                QCOMPARE(senders.first(), m_edit);
            QCOMPARE(beeped.count(), withHandler ? 0 : 1);
        }
    }

    void controlThatCannotKeepTheFocusIsLeft_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("disabled") << false;
        QTest::newRow("hidden") << true;
    }
    void controlThatCannotKeepTheFocusIsLeft()
    {
        QFETCH(bool, hide);
        m_edit->setMinValue(1);
        m_edit->setMaxValue(10);
        int outOfRange = 0;
        m_edit->setOnOutOfRange([&](QObject *) { ++outOfRange; });
        enter();
        m_edit->setText(QStringLiteral("11"));
        QSignalSpy exited(m_edit, &TNumEdit::OnExit);
        // Disabling or hiding takes the focus away whatever the range says. The out-of-range
        // handler is not called, and OnExit still fires once.
        if (hide)
            m_edit->hide();
        else
            m_edit->setEnabled(false);
        QVERIFY(!m_edit->hasFocus());
        QCOMPARE(outOfRange, 0);
        QCOMPARE(exited.count(), 1);
    }

    void clickIntoUnfocusedControlSelectsAll()
    {
        m_edit->setDecimals(2);
        m_edit->setValue(42);
        const QPoint inside(m_edit->width() / 2, m_edit->height() / 2);
        // The first click into the unfocused edit selects all of its text. The second click lands
        // in a focused edit and only places the caret.
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, inside);
        QVERIFY(m_edit->hasFocus());
        QCOMPARE(m_edit->selectedText(), QStringLiteral("42,00"));
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, inside);
        QVERIFY(!m_edit->hasSelectedText()); // focused: the caret goes where the click was
    }

    void pointAsDecimalSeparator_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("painted");

        QTest::newRow("comma key types a point") << "1234,5" << "1234.5" << 1234.5 << "1,234.50";
        QTest::newRow("point key") << "7.25" << "7.25" << 7.25 << "7.25";
        QTest::newRow("full decimals refuse a third") << "7.259" << "7.25" << 7.25 << "7.25";
    }
    void pointAsDecimalSeparator()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(QString, painted);
        // The separators are swapped for this test only; init sets them back. The comma key now
        // types a point, "1234,5" becomes "1234.5", and the painted form groups with commas. A
        // grouped "1,234.56" set by code still reads 1234.56 because the thousand comma is
        // skipped.
        r200::FormatSettings::current().decimalSeparator = QLatin1Char('.');
        r200::FormatSettings::current().thousandSeparator = QLatin1Char(',');
        m_edit->setDecimals(2);
        enter();
        m_edit->setText(QString());
        typeKeys(m_edit, keys);
        QCOMPARE(m_edit->text(), text);
        QCOMPARE(double(m_edit->Value()), value);
        QCOMPARE(m_edit->paintedText(), painted);
        m_edit->setText(QStringLiteral("1,234.56"));
        QCOMPARE(double(m_edit->Value()), 1234.56);
    }
};

QTEST_MAIN(TestNumEdit)
#include "tst_numedit.moc"
