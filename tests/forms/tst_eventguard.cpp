/*
 * Checks r200::guard, r200::MessageService and r200::connectGuarded with Qt Test. guard runs a
 * callable and returns whether it reached its end. The message recorder must hold one error box
 * for an r200::Error or a standard exception, and none for r200::abort. A warning box is driven
 * for real by a zero-delay timer so its caption can be read. connectGuarded must pass signal
 * arguments on, accept a slot that takes none, and keep a throwing slot's exception inside the
 * connection.
 */
#include "platform/core/errors.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/messageservice.h"

#include "messagerecorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <QTest>

#include <stdexcept>

using Kind = r200::MessageService::Kind;

class TestEventGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The thrown column picks how the handler ends: 0 runs to its end, 1 calls r200::abort, 2
    // throws r200::Error and 3 throws std::runtime_error. The boxes column lists the texts the
    // recorder must hold, in order.
    void guardShowsWhatEndedTheHandler_data()
    {
        QTest::addColumn<int>("thrown");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QStringList>("boxes");

        QTest::newRow("a handler that completes shows nothing") << 0 << true << QStringList();
        QTest::newRow("the silent abort shows nothing") << 1 << false << QStringList();
        QTest::newRow("an error shows its text") << 2 << false << QStringList{QStringLiteral("Falha ç")};
        QTest::newRow("a standard exception shows what()") << 3 << false << QStringList{QStringLiteral("bad thing")};
    }
    void guardShowsWhatEndedTheHandler()
    {
        QFETCH(int, thrown);
        QFETCH(bool, completed);
        QFETCH(QStringList, boxes);

        MessageRecorder recorder;
        bool ranToEnd = false;
        // ranToEnd is set only on the lambda's last line, so comparing it with result shows that
        // guard's return value follows whether the body finished.
        const bool result = r200::guard([&] {
            if (thrown == 1)
                r200::abort();
            if (thrown == 2)
                throw r200::Error(QStringLiteral("Falha ç"));
            if (thrown == 3)
                throw std::runtime_error("bad thing");
            ranToEnd = true;
        });
        QCOMPARE(result, completed);
        QCOMPARE(ranToEnd, completed);
        QCOMPARE(recorder.texts(), boxes);
        // When any box was recorded it must be of the error kind; for rows 0 and 1 the list is
        // empty and the loop does nothing.
        for (const auto &box : recorder.boxes())
            QCOMPARE(box.kind, Kind::Error);
    }

    void boxesCarryTheirWindowsCaption()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto"));
        QLineEdit field(&window);
        QString caption;
        // The timer fires only once an event loop runs, which is inside the modal box that warning
        // opens. It finds that box as the active modal widget, copies its title and accepts it, so
        // warning returns.
        QTimer::singleShot(0, &window, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                caption = box->windowTitle();
                box->accept();
            }
        });
        // The box is given the line edit, yet the caption expected is the title of the edit's
        // top-level window.
        r200::MessageService::warning(&field, QStringLiteral("ATENÇÃO!"));
        QCOMPARE(caption, window.windowTitle());
    }

    void connectGuardedPassesArgumentsAndContainsFailures()
    {
        MessageRecorder recorder;
        QWidget context;
        QSpinBox box(&context);
        QList<int> seen;
        r200::connectGuarded(&box, &QSpinBox::valueChanged, &context, [&](int n) {
            seen << n;
            if (n < 0)
                throw r200::Error(QStringLiteral("negativo"));
        });
        int withoutArguments = 0;
        // A second slot on the same signal takes no parameter, so connectGuarded must accept a
        // callable that drops the signal's argument; both setValue calls reach it, hence the count
        // of 2.
        r200::connectGuarded(&box, &QSpinBox::valueChanged, &context, [&] { ++withoutArguments; });
        // The range is widened first so that -1 is accepted; with the spin box's default range
        // starting at 0 it would not arrive as -1.
        box.setRange(-5, 5);
        box.setValue(3);
        box.setValue(-1); // must not throw out of the signal
        QCOMPARE(seen, (QList<int>{3, -1}));
        QCOMPARE(withoutArguments, 2);
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("negativo")});
    }
};

QTEST_MAIN(TestEventGuard)
#include "tst_eventguard.moc"
