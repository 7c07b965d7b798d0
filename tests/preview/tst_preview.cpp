/*
 * Drives the report preview window TCF_Preview7 under QTest. init() builds a fresh StockList
 * report for each test, and the preview opens through run() or the ExecutePreview helpers. The
 * checks run from a zero-delay timer that fires inside the window's event loop, and they cover
 * pages, zoom, keys, search, panes, printing, saving and export. ModalAnswerer answers the dialogs
 * the preview raises by polling the active modal widget, and chooseFile fills in file choosers.
 * UrlCatcher records file URLs handed to the desktop. initTestCase starts the private print
 * scheduler once and adds the one queue the print tests use; jobAttributes reads its job files
 * back.
 */
#include "forms/numedit.h"
#include "forms/preview7.h"
#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pipeline.h"
#include "platform/report/reportviewer.h"
#include "platform/report/viewerpanes.h"
#include "platform/widgets/qttranslations.h"

#include "messagerecorder.h"
#include "privatecups.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <functional>
#include <memory>

using r200::report::ReportViewer;
using ZoomSetting = r200::report::ReportViewer::ZoomSetting;

namespace {

// A stock list long enough for several A4 pages; counts how often page headers are laid out.
struct StockList
{
    // A two-column in-memory pipeline: appendRow values follow the ITEM, NAME order, and the
    // detail fields read the columns by those names.
    r200::report::MemoryPipeline rows{{"ITEM", "NAME"}};
    r200::report::Report report;
    // Raised by the page header's beforePrint, so it counts header layouts. Tests compare it with
    // the page count to catch a second generation, or generation that goes on after the window
    // closed.
    int headerPrints = 0;
    // Optional hook called for each detail row with its ITEM number. A test can make it throw to
    // fail generation at a chosen item.
    std::function<void(int item)> onDetail;

    explicit StockList(int count)
    {
        using namespace r200::report;
        report.documentName = QStringLiteral("Estoque");
        report.paperSizeMm = {210, 297};
        report.marginsMm = {10, 10, 10, 10};
        report.pipeline = &rows;
        report.pageHeader.heightMm = 12;
        report.pageHeader.add<Label>("lblTitulo", 0, 0, 190, 8).caption = QStringLiteral("Estoque físico");
        // Captures this, so the report must not be generated after this StockList is destroyed.
        report.pageHeader.beforePrint = [this] { ++headerPrints; };
        report.detail.heightMm = 8;
        report.detail.add<DataField>("dbItem", 0, 1, 20, 5).fieldName = QStringLiteral("ITEM");
        report.detail.add<DataField>("dbNome", 25, 1, 100, 5).fieldName = QStringLiteral("NAME");
        // Passes on the ITEM value the pipeline gives for the row being laid out, and only when a
        // hook is set.
        report.detail.beforePrint = [this] {
            if (onDetail)
                onDetail(rows.value(QStringLiteral("ITEM")).toInt());
        };
        report.pageFooter.heightMm = 6;
        auto &page = report.pageFooter.add<SystemVariable>("svPagina", 140, 1, 50, 4);
        page.variable = SystemVariable::PageNumberOfCount;
        for (int i = 1; i <= count; ++i)
            rows.appendRow({i, QStringLiteral("Caixa %1").arg(i)});
    }
};

// 150 items at 31 a page fill four pages and 26 lines of a fifth, which is why tests expect 5
// pages.
constexpr int kItems = 150; // 31 lines a page: 5 pages
// The queue added to the private scheduler; withoutAPrinterImprimeSaysSo removes it and adds it
// back afterwards.
const QString kQueue = QStringLiteral("r200raw");

// Answers the modal dialogs that come up while it lives: `answer` gets each new one and says
// whether it dealt with it.
class ModalAnswerer
{
public:
    // Polls every 10 ms because a modal dialog runs its own event loop; the timer keeps firing
    // inside that loop while the dialog is up.
    explicit ModalAnswerer(std::function<bool(QWidget *)> answer)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            QWidget *modal = QApplication::activeModalWidget();
            // The preview is skipped because it is modal too. Only dialogs the answer takes count,
            // and tests compare that count with the number of dialogs expected.
            if (modal && !qobject_cast<TCF_Preview7 *>(modal) && answer(modal))
                ++m_answered;
        });
        m_timer.start();
    }
    int answered() const { return m_answered; }

private:
    QTimer m_timer;
    int m_answered = 0;
};

// Chooses `fileName` in the file chooser, and tells what it proposed.
bool chooseFile(QWidget *modal, const QString &fileName, QString *proposed)
{
    // Any other modal gives false, so the caller's answer can try other dialog kinds.
    auto *chooser = qobject_cast<QFileDialog *>(modal);
    if (!chooser)
        return false;
    if (proposed)
        *proposed = QFileInfo(chooser->selectedFiles().value(0)).fileName();
    // Typed into the name box, as a user does: the chooser's folder view fills in the
    // background and may not list the file yet.
    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    name->setText(fileName);
    // accept() is virtual, so even through the QDialog pointer QFileDialog's override runs, and it
    // takes the typed name.
    static_cast<QDialog *>(chooser)->accept(); // the chooser's own accept(), as its button does
    return true;
}

// Receives the addresses the module asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Routes file: URLs given to QDesktopServices::openUrl to the open slot instead of the
    // desktop. The destructor removes the handler so it does not outlive the test.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Every URL received, in order.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and shared by all tests.
    PrivateCups m_cups;
    // Rebuilt before each test so counters and hooks start fresh. Some tests replace it with a
    // longer list before opening the preview.
    std::unique_ptr<StockList> m_list;
    // A shown 300x200 parent window for the preview, recreated for each test.
    std::unique_ptr<QWidget> m_owner;

    template <class T>
    static T *part(QWidget *window, const char *name)
    {
        // Looks a widget up by object name. A missing one stops the whole run with qFatal rather
        // than leaving a null pointer for later checks.
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s in the preview", name);
        return widget;
    }

    // Shows the preview through Execute() and runs body once it is up; closes the window if
    // the body left it open, so that a failing check never hangs the test.
    void run(TCF_Preview7 &preview, const std::function<void()> &body)
    {
        bool ran = false;
        // Queued with zero delay on the preview, so it runs once Execute has entered its event
        // loop. The references it captures stay valid as long as Execute does not return before
        // the window closes.
        QTimer::singleShot(0, &preview, [&] {
            ran = true;
            body();
            // A failed QCOMPARE or QVERIFY returns from body early and leaves the window open;
            // closing it here lets Execute return.
            if (preview.isVisible())
                preview.close();
        });
        preview.Execute(m_list->report);
        // Fails if Execute came back without the queued body ever running.
        QVERIFY(ran);
    }

    // The attributes of the last job the private queue holds.
    QByteArray jobAttributes() const
    {
        const QDir spool(m_cups.path(QStringLiteral("spool")));
        // Job files whose names start with "c", sorted by name, and the last is taken. It is empty
        // when no job is written yet, which callers poll on.
        const QStringList jobs = spool.entryList({QStringLiteral("c*")}, QDir::Files, QDir::Name);
        if (jobs.isEmpty())
            return {};
        QFile file(spool.filePath(jobs.last()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits until the pages are generated and the page box has the focus.
    static void waitForPages(TCF_Preview7 &preview)
    {
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        // Generation goes on in the event loop, so this polls until some pages exist and no
        // generation is running.
        QTRY_VERIFY(viewer->pageCount() > 0 && !viewer->isGenerating());
        // The page box taking the focus is the sign that the preview is ready for keys.
        QTRY_VERIFY(part<TNumEdit>(&preview, "NumEdit1")->hasFocus());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The checks expect translated texts, so the run stops here if the translation cannot be
        // installed.
        QVERIFY2(r200::installQtTranslations(), "qtbase's Brazilian Portuguese translation is not installed");
        const QString failure = m_cups.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // An empty string means success, for addQueue as for start.
        QCOMPARE(m_cups.addQueue(kQueue), QString());
    }

    void init()
    {
        m_list = std::make_unique<StockList>(kItems);
        m_owner = std::make_unique<QWidget>();
        m_owner->resize(300, 200);
        m_owner->show();
    }

    void cleanup()
    {
        // Destroys the owner window, and with it anything parented to it, before the report and
        // its pipeline.
        m_owner.reset();
        m_list.reset();
    }

    void opensAndGeneratesOnce()
    {
        // Constructed with the owner as parent. Before Execute the status label still reads "...".
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *zoom = part<QComboBox>(&preview, "AdrockComboBox1");
        auto *status = part<QLabel>(&preview, "L_Status");
        QCOMPARE(status->text(), QStringLiteral("..."));
        run(preview, [&] {
            waitForPages(preview);
            QCOMPARE(preview.windowTitle(), QStringLiteral("Visualização"));
            QVERIFY(preview.isMaximized());
            // The normal geometry is the size the window takes when it is not maximized.
            QCOMPARE(preview.normalGeometry().size(), QSize(941, 658));
            const int pages = viewer->pageCount();
            QCOMPARE(pages, 5);
            // One header layout per page shows the report was generated exactly once.
            QCOMPARE(m_list->headerPrints, pages);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(box->Value(), 1.0L);
            QCOMPARE(status->text(), QStringLiteral("Página 1 de 5"));
            QCOMPARE(zoom->currentText(), QStringLiteral("Largura da Página"));
            QCOMPARE(viewer->zoomSetting(), ZoomSetting::PageWidth);

            // Out to the zoom box and back by the menu's shortcuts: no second generation.
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            QTRY_VERIFY(zoom->hasFocus());
            QTest::keyClick(zoom, Qt::Key_G, Qt::ControlModifier);
            QTRY_VERIFY(box->hasFocus());
            // Gives a queued generation time to start before checking that none did.
            QTest::qWait(20);
            QVERIFY(!viewer->isGenerating());
            QCOMPARE(m_list->headerPrints, pages);
            QCOMPARE(viewer->pageCount(), pages);
        });
    }

    void aFailedGenerationIsRetriedOnTheNextEntry_data()
    {
        QTest::addColumn<int>("failingItem");
        // Item 3 is on page 1, so the first, synchronous part of generation throws. Item 100 is on
        // page 4, so the failure comes from a later slice.
        QTest::newRow("failure on the first page (thrown by the start)") << 3;
        QTest::newRow("failure on a later page (reported by a slice)") << 100;
    }

    void aFailedGenerationIsRetriedOnTheNextEntry()
    {
        QFETCH(int, failingItem);
        bool failed = false;
        // Throws only once, so the retry succeeds; failed is captured by reference and outlives
        // the preview.
        m_list->onDetail = [&](int item) {
            if (item == failingItem && !failed) {
                failed = true;
                throw r200::Error(QStringLiteral("Falha ao ler o estoque"));
            }
        };
        MessageRecorder boxes;
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        run(preview, [&] {
            // Exactly one error box, carrying the thrown text.
            QTRY_COMPARE(boxes.count(), 1);
            QCOMPARE(boxes.boxes().first().kind, r200::MessageService::Kind::Error);
            QCOMPARE(boxes.boxes().first().text, QStringLiteral("Falha ao ler o estoque"));
            QTRY_VERIFY(!viewer->isGenerating());
            QTRY_VERIFY(box->hasFocus());

            // Tab out and Shift+Tab back enters the page box again. That entry retries the failed
            // generation, which must complete with all 5 pages and raise no second box.
            QTest::keyClick(box, Qt::Key_Tab);
            QVERIFY(!box->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY(box->hasFocus());
            QTRY_VERIFY(viewer->pages() && viewer->pages()->complete);
            QCOMPARE(viewer->pageCount(), 5);
            QCOMPARE(boxes.count(), 1);
        });
    }

    void keysOfThePage_data()
    {
        // Where the key is sent from: the page box, the viewer after a click on the page, or the
        // search box.
        QTest::addColumn<QString>("where"); // the page box, the page after a click, the search box
        QTest::addColumn<int>("startPage");
        QTest::addColumn<bool>("startAtBottom");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expectedPage"); // 0: the last one
        QTest::addColumn<QString>("expectedPosition");

        // An empty modifier set, for rows without modifiers.
        const Qt::KeyboardModifiers none;
        const struct
        {
            const char *name;
            int startPage;
            bool startAtBottom;
            int key;
            Qt::KeyboardModifiers modifiers;
            int expectedPage;
            const char *expectedPosition;
            // A row marked false is not run from the search box, because there the line edit keeps
            // the key.
            bool inSearchBox; // a key the search box leaves to the page
        } keys[] = {
            {"Page Down at the bottom of page 2 scrolls on into page 3", 2, true, Qt::Key_PageDown, none, 3,
                "a window less a step down", true},
            {"Page Up at the top of page 3 scrolls back into page 2", 3, false, Qt::Key_PageUp, none, 2,
                "a window less a step up", true},
            {"Page Down on the keypad too", 2, true, Qt::Key_PageDown, Qt::KeypadModifier, 3,
                "a window less a step down", false},
            {"Ctrl+End shows the last page", 2, false, Qt::Key_End, Qt::ControlModifier, 0, "top of the page", true},
            {"Ctrl+End on the keypad shows the last page", 2, false, Qt::Key_End,
                Qt::ControlModifier | Qt::KeypadModifier, 0, "top of the page", false},
            {"Ctrl+Shift+End only scrolls to the bottom of the page", 2, false, Qt::Key_End,
                Qt::ControlModifier | Qt::ShiftModifier, 2, "bottom of the page", false},
            {"End scrolls to the bottom of the page", 2, false, Qt::Key_End, none, 2, "bottom of the page", false},
            {"Ctrl+Home shows the first page", 3, true, Qt::Key_Home, Qt::ControlModifier, 1, "top of the page", true},
            {"Ctrl+Alt+Home only scrolls to the top of the page", 3, true, Qt::Key_Home,
                Qt::ControlModifier | Qt::AltModifier, 3, "top of the page", false},
            {"Home scrolls to the top of the page", 3, true, Qt::Key_Home, none, 3, "top of the page", false},
            {"Down scrolls one step", 2, false, Qt::Key_Down, none, 2, "one step down", true},
            {"Up at the top of a page scrolls one step into the space above it", 2, false, Qt::Key_Up, none, 2,
                "one step up", false},
            {"Up at the bottom scrolls one step", 2, true, Qt::Key_Up, none, 2, "one step up", false},
        };
        // Each key row is repeated for each place. The 5 rows allowed in the search box make 13 +
        // 13 + 5 = 31 data rows.
        for (const char *where : {"page box", "page", "search box"}) {
            for (const auto &k : keys) {
                if (QByteArray(where) == "search box" && !k.inSearchBox)
                    continue;
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, in the %2").arg(QLatin1String(k.name), QLatin1String(where))))
                    << where << k.startPage << k.startAtBottom << k.key << k.modifiers << k.expectedPage
                    << k.expectedPosition;
            }
        }
    }

    void keysOfThePage()
    {
        QFETCH(QString, where);
        QFETCH(int, startPage);
        QFETCH(bool, startAtBottom);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expectedPage);
        QFETCH(QString, expectedPosition);

        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *search = part<QLineEdit>(&preview, "edtLocalizar");
        run(preview, [&] {
            waitForPages(preview);
            // step is one scroll step. window, a visible height less a step, is how far Page Down
            // or Page Up should scroll.
            const int step = viewer->verticalIncrement();
            const int window = viewer->clientHeight() - step;
            // Where each page's top and bottom (with the space around it) meet the window.
            viewer->gotoPage(2);
            const int stride = viewer->verticalPosition();
            const auto top = [&](int page) { return (page - 1) * stride; };
            // The position where the page's bottom, plus the spacing below it, meets the bottom of
            // the window.
            const auto bottom
                = [&](int page) { return page * stride + ReportViewer::PageSpacingPx - viewer->clientHeight(); };
            // The top and bottom positions of a page differ only when the page is taller than the
            // window.
            QVERIFY2(stride > viewer->clientHeight(), "the page must be taller than the window");

            QWidget *target = box;
            if (where == QLatin1String("page")) {
                // A click 40 pixels down, in the middle of the viewport, gives the viewer the
                // focus.
                QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, QPoint(viewer->clientWidth() / 2, 40));
                QVERIFY(viewer->hasFocus());
                target = viewer;
            } else if (where == QLatin1String("search box")) {
                // Ctrl+F from the page box moves to the search box.
                QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier);
                QTRY_VERIFY(search->hasFocus());
                target = search;
            }
            // Goes to the page first and then sets the exact position; absolutePageNo must still
            // report the start page, even at its bottom.
            viewer->gotoPage(startPage);
            viewer->setVerticalPosition(startAtBottom ? bottom(startPage) : top(startPage));
            QCOMPARE(viewer->absolutePageNo(), startPage);
            const int start = viewer->verticalPosition();

            QTest::keyClick(target, Qt::Key(key), modifiers);

            // 0 stands for the last page.
            const int page = expectedPage == 0 ? viewer->pageCount() : expectedPage;
            QCOMPARE(viewer->absolutePageNo(), page);
            // For example, Page Down from the bottom of page 2 expects start + window, which lies
            // in page 3.
            const QHash<QString, int> positions {{"top of the page", top(page)}, {"bottom of the page", bottom(page)},
                {"a window less a step down", start + window}, {"a window less a step up", start - window},
                {"one step down", start + step}, {"one step up", start - step}};
            // The default of -1 makes an unknown position name fail instead of matching position
            // 0.
            QCOMPARE(viewer->verticalPosition(), positions.value(expectedPosition, -1));
            // The page box follows the page shown in every row.
            QCOMPARE(box->Value(), (long double)page);
            QVERIFY(target->hasFocus());
            // The box still gets the key: plain Home and End move its caret and end the
            // selection that the page change left.
            if (target == box && modifiers == Qt::NoModifier && (key == Qt::Key_Home || key == Qt::Key_End)) {
                QVERIFY(!box->hasSelectedText());
                QCOMPARE(box->cursorPosition(), key == Qt::Key_Home ? 0 : int(box->text().size()));
            }
        });
    }

    void zoomKeys_data()
    {
        QTest::addColumn<bool>("onThePage");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expectedZoom");
        QTest::addColumn<QString>("zoomBox");
        // Every row starts at 75% on page 3. One step in gives 100%, one step out gives 50%, and
        // Ctrl+0 resets to 100%.
        QTest::newRow("Ctrl+plus zooms in a step") << false << int(Qt::Key_Plus) << 100 << "100%";
        QTest::newRow("Ctrl+= (plus without Shift) zooms in a step") << false << int(Qt::Key_Equal) << 100 << "100%";
        QTest::newRow("Ctrl+minus zooms out a step") << false << int(Qt::Key_Minus) << 50 << "50%";
        QTest::newRow("Ctrl+0 is the normal size") << false << int(Qt::Key_0) << 100 << "100%";
        QTest::newRow("Ctrl+plus on the page") << true << int(Qt::Key_Plus) << 100 << "100%";
        QTest::newRow("Ctrl+minus on the page") << true << int(Qt::Key_Minus) << 50 << "50%";
    }

    void zoomKeys()
    {
        QFETCH(bool, onThePage);
        QFETCH(int, key);
        QFETCH(int, expectedZoom);
        QFETCH(QString, zoomBox);
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *zoom = part<QComboBox>(&preview, "AdrockComboBox1");
        run(preview, [&] {
            waitForPages(preview);
            viewer->setZoomPercentage(75);
            viewer->gotoPage(3);
            QWidget *target = box;
            if (onThePage) {
                // Clicking the viewport gives the viewer the focus before the key is sent.
                QTest::mouseClick(viewer->viewport(), Qt::LeftButton);
                target = viewer;
            }
            QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
            QCOMPARE(viewer->zoomPercentage(), expectedZoom);
            QCOMPARE(zoom->currentText(), zoomBox);
            QCOMPARE(viewer->absolutePageNo(), 3); // the zoom keeps the place
            QCOMPARE(box->text(), QStringLiteral("3"));
        });
    }

    void leavingOrEnterGoesToTheTypedPage_data()
    {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expectedPage"); // 0: the last one
        QTest::addColumn<bool>("focusStays");
        QTest::newRow("Enter goes to the typed page and keeps the focus") << 1 << "3" << int(Qt::Key_Return) << 3 << true;
        QTest::newRow("Enter on the keypad too") << 1 << "4" << int(Qt::Key_Enter) << 4 << true;
        // Typed pages out of range are clamped: 99 gives the last page and 0 the first. Enter
        // keeps the focus, while Tab leaves the box.
        QTest::newRow("a page past the end shows the last one") << 1 << "99" << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("a page past the end on the last page: the box shows it")
            << 5 << "99" << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("page 0 on the first page: the box shows 1") << 1 << "0" << int(Qt::Key_Return) << 1 << true;
        QTest::newRow("leaving the box goes to the typed page") << 1 << "2" << int(Qt::Key_Tab) << 2 << false;
        QTest::newRow("leaving with a page past the end: the box shows the last")
            << 5 << "99" << int(Qt::Key_Tab) << 0 << false;
    }

    void leavingOrEnterGoesToTheTypedPage()
    {
        QFETCH(int, startPage);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, expectedPage);
        QFETCH(bool, focusStays);
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        run(preview, [&] {
            waitForPages(preview);
            viewer->gotoPage(startPage);
            // Selecting everything first makes the typed digits replace the current number.
            box->selectAll();
            QTest::keyClicks(box, typed);
            QTest::keyClick(box, Qt::Key(key));
            const int page = expectedPage == 0 ? viewer->pageCount() : expectedPage;
            QCOMPARE(viewer->absolutePageNo(), page);
            QCOMPARE(box->Value(), (long double)page);
            QCOMPARE(box->hasFocus(), focusStays);
        });
    }

    void altLeftAndAltRightGoOverTheJumpsAndCtrlCCopiesTheSelection()
    {
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *search = part<QLineEdit>(&preview, "edtLocalizar");
        run(preview, [&] {
            waitForPages(preview);
            box->selectAll();
            QTest::keyClicks(box, QStringLiteral("4"));
            QTest::keyClick(box, Qt::Key_Return);
            QCOMPARE(viewer->absolutePageNo(), 4);
            // Alt+Left goes back from the jump to page 4 to page 1, where the preview opened;
            // Alt+Right goes forward to 4 again.
            QTest::keyClick(box, Qt::Key_Left, Qt::AltModifier);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(box->text(), QStringLiteral("1"));
            QTest::keyClick(box, Qt::Key_Right, Qt::AltModifier);
            QCOMPARE(viewer->absolutePageNo(), 4);

            // A drag over the whole page selects its text; Ctrl+C on the page copies it.
            QWidget *page = viewer->viewport();
            // Presses just inside the corner of the page, past the spacing around it.
            QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier,
                QPoint(ReportViewer::PageSpacingPx + 1, ReportViewer::PageSpacingPx + 1));
            const QPoint corner(page->width() - 2, page->height() - 2);
            // A move event with the left button held drags the selection to the opposite corner of
            // the viewport.
            QMouseEvent move(QEvent::MouseMove, QPointF(corner), page->mapToGlobal(QPointF(corner)), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(page, &move);
            QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, corner);
            QVERIFY(viewer->hasSelection());
            // Cleared first, so the comparison cannot pass on old clipboard text.
            QApplication::clipboard()->clear();
            QTest::keyClick(viewer, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), viewer->selectedText());
            QVERIFY(!viewer->selectedText().isEmpty());

            // In the search box, Ctrl+C copies the box's own selected text.
            search->setFocus();
            QTest::keyClicks(search, QStringLiteral("caixa"));
            search->selectAll();
            QTest::keyClick(search, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("caixa"));
        });
    }

    void zoomChoice_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<ZoomSetting>("setting");
        QTest::addColumn<int>("percent"); // for the percentage setting
        QTest::newRow("Largura da Página") << 0 << ZoomSetting::PageWidth << 0;
        QTest::newRow("Página Inteira") << 1 << ZoomSetting::WholePage << 0;
        QTest::newRow("Tamanho Normal is 100%") << 2 << ZoomSetting::Percentage << 100;
        QTest::newRow("10%") << 3 << ZoomSetting::Percentage << 10;
        QTest::newRow("25%") << 4 << ZoomSetting::Percentage << 25;
        QTest::newRow("50%") << 5 << ZoomSetting::Percentage << 50;
        QTest::newRow("75%") << 6 << ZoomSetting::Percentage << 75;
        QTest::newRow("100%") << 7 << ZoomSetting::Percentage << 100;
        QTest::newRow("150%") << 8 << ZoomSetting::Percentage << 150;
    }

    void zoomChoice()
    {
        QFETCH(int, item);
        QFETCH(ZoomSetting, setting);
        QFETCH(int, percent);
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *zoom = part<QComboBox>(&preview, "AdrockComboBox1");
        run(preview, [&] {
            waitForPages(preview);
            QCOMPARE(zoom->count(), 9);
            // 37% matches no item, so whichever item is picked is a change from the current state.
            viewer->setZoomPercentage(37); // none of the choices
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            QTRY_VERIFY(zoom->hasFocus());

            zoom->showPopup();
            QAbstractItemView *list = zoom->view();
            QTRY_VERIFY(list->isVisible());
            // Clicks the item's centre in the popup list, as a user would, instead of setting the
            // index.
            const QRect itemArea = list->visualRect(list->model()->index(item, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, itemArea.center());
            QTRY_VERIFY(!list->isVisible());

            QCOMPARE(zoom->currentIndex(), item);
            QCOMPARE(viewer->zoomSetting(), setting);
            if (setting == ZoomSetting::Percentage)
                QCOMPARE(viewer->zoomPercentage(), percent);
            // After a choice the focus goes back to the page box.
            QTRY_VERIFY(box->hasFocus());
        });
    }

    void pageBoxFollowsTheButtons_data()
    {
        QTest::addColumn<QString>("button");
        // 0 stands for the last page, for the start and the expected page alike.
        QTest::addColumn<int>("startPage"); // 0: the last one
        QTest::addColumn<int>("expectedPage");
        QTest::newRow("Próxima página") << "SpeedButton5" << 1 << 2;
        QTest::newRow("Página anterior") << "SpeedButton4" << 3 << 2;
        QTest::newRow("Primeira página") << "SpeedButton3" << 3 << 1;
        QTest::newRow("Última página") << "SpeedButton6" << 1 << 0;
        QTest::newRow("Próxima página on the last page stays") << "SpeedButton5" << 0 << 0;
    }

    void pageBoxFollowsTheButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, startPage);
        QFETCH(int, expectedPage);
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *status = part<QLabel>(&preview, "L_Status");
        run(preview, [&] {
            waitForPages(preview);
            const int count = viewer->pageCount();
            viewer->gotoPage(startPage == 0 ? count : startPage);
            // part takes a C string, so the QString column is converted.
            QTest::mouseClick(part<QToolButton>(&preview, button.toLatin1().constData()), Qt::LeftButton);
            const int page = expectedPage == 0 ? count : expectedPage;
            QCOMPARE(viewer->absolutePageNo(), page);
            QCOMPARE(box->Value(), (long double)page);
            QCOMPARE(status->text(), QStringLiteral("Página %1 de %2").arg(page).arg(count));
            QVERIFY(box->hasFocus());
        });
    }

    void printingFinishesTheGenerationAndOpensThePrintDialog_data()
    {
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("Imprime button") << false;
        QTest::newRow("Ctrl+P in the page box") << true;
    }

    void printingFinishesTheGenerationAndOpensThePrintDialog()
    {
        QFETCH(bool, byShortcut);
        // 2000 items give many pages, and with the slice set to 0 ms generation is still running
        // when printing is asked for, as the check inside run confirms.
        m_list = std::make_unique<StockList>(2000);
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        viewer->setGenerationSliceMs(0);
        int pagesWhenAsked = 0;
        bool complete = false;
        // Answers the print dialog as soon as it is up.
        QTimer answer;
        answer.setInterval(0);
        // Polls with a zero interval; the timer keeps firing inside the print dialog's own loop.
        // It records what the dialog saw and rejects it, so nothing is printed.
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
                answer.stop();
                // maxPage equal to the final page count shows generation was finished before the
                // dialog opened.
                pagesWhenAsked = dialog->maxPage();
                complete = viewer->pages()->complete;
                dialog->reject();
            }
        });
        run(preview, [&] {
            QTRY_VERIFY(viewer->pageCount() > 0);
            QVERIFY(viewer->isGenerating());
            answer.start();
            if (byShortcut)
                QTest::keyClick(part<TNumEdit>(&preview, "NumEdit1"), Qt::Key_P, Qt::ControlModifier);
            else
                QTest::mouseClick(part<QToolButton>(&preview, "B_Imprime"), Qt::LeftButton);
            QVERIFY(preview.isVisible());
        });
        QVERIFY(complete);
        QCOMPARE(pagesWhenAsked, viewer->pageCount());
        // 2000 items at 31 a page give 65 pages, well over 50.
        QVERIFY(pagesWhenAsked > 50);
    }

    void escClosesAndTheHelperReleasesTheWindow_data()
    {
        QTest::addColumn<bool>("fromZoomBox");
        QTest::newRow("Esc in the page box") << false;
        QTest::newRow("Esc in the zoom box") << true;
    }

    void escClosesAndTheHelperReleasesTheWindow()
    {
        QFETCH(bool, fromZoomBox);
        QPointer<TCF_Preview7> window;
        bool closedByEsc = false;
        // ExecutePreview creates its own window and keeps it in CF_Preview7, where the timer picks
        // it up.
        QTimer::singleShot(0, m_owner.get(), [&] {
            window = CF_Preview7;
            // The checks run in an inner lambda, so a failing QVERIFY returns only from it and the
            // close below still runs.
            [&] {
                QVERIFY(window);
                QCOMPARE(window->parentWidget(), m_owner.get());
                waitForPages(*window);
                QWidget *focus = part<TNumEdit>(window, "NumEdit1");
                if (fromZoomBox) {
                    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
                    focus = part<QComboBox>(window, "AdrockComboBox1");
                    QTRY_VERIFY(focus->hasFocus());
                }
                QTest::keyClick(focus, Qt::Key_Escape);
                closedByEsc = !window->isVisible();
            }();
            if (window && window->isVisible())
                window->close(); // a failed check must not leave the test waiting
        });
        // Returns once the window has closed. By then the helper must have cleared CF_Preview7 and
        // deleted the window, which turns the QPointer null.
        ExecutePreview(m_owner.get(), m_list->report);
        QVERIFY(closedByEsc);
        QVERIFY(!CF_Preview7);
        QVERIFY(window.isNull());
    }

    void escInTheSearchBoxLeavesTheSearchAndASecondClosesTheWindow()
    {
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *search = part<QLineEdit>(&preview, "edtLocalizar");
        bool stayedOpen = false;
        run(preview, [&] {
            waitForPages(preview);
            QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(search->hasFocus());
            QTest::keyClicks(search, QStringLiteral("Caixa 14"));
            QTest::keyClick(search, Qt::Key_Return);
            // One hit on page 1: the rows "Caixa 140" to "Caixa 149" are on page 5.
            QCOMPARE(viewer->hitsOnPage().size(), size_t(1));

            // The first Esc leaves the search: the marks are cleared and the focus goes to the
            // page box, but the window stays open.
            QTest::keyClick(search, Qt::Key_Escape);
            stayedOpen = preview.isVisible();
            QVERIFY(stayedOpen);
            QVERIFY(box->hasFocus());
            QVERIFY(viewer->hitsOnPage().empty()); // the marks go, the text stays for F3
            QCOMPARE(search->text(), QStringLiteral("Caixa 14"));
            QTest::keyClick(box, Qt::Key_F3); // the same search again, marked again
            QCOMPARE(viewer->hitsOnPage().size(), size_t(1));
            // F3 from the page box goes on to the next hit, on page 5.
            QTest::keyClick(box, Qt::Key_F3);
            QCOMPARE(viewer->absolutePageNo(), 5);

            // A second Esc, now in the page box, closes the window.
            QTest::keyClick(box, Qt::Key_Escape);
            QVERIFY(!preview.isVisible());
        });
        QVERIFY(stayedOpen);
    }

    void thePrintJobIsNamedAfterTheReport()
    {
        // A colon in the title: the PDF name proposed turns it into "-", while the job name keeps
        // it.
        m_list->report.title = QStringLiteral("Estoque físico: câmara 3");
        TCF_Preview7 preview(m_owner.get());
        run(preview, [&] {
            waitForPages(preview);
            QString pdfProposed;
            ModalAnswerer answer([&](QWidget *modal) {
                auto *dialog = qobject_cast<QPrintDialog *>(modal);
                if (!dialog)
                    return false;
                if (auto *pdfName = dialog->findChild<QLineEdit *>(QStringLiteral("edtArquivoPdf")))
                    pdfProposed = pdfName->text();
                dialog->accept(); // to the one printer there is
                return true;
            });
            QTest::mouseClick(part<QToolButton>(&preview, "B_Imprime"), Qt::LeftButton);
            // Exactly one dialog was answered by the time the click returned, because the print
            // dialog runs modally inside the click.
            QCOMPARE(answer.answered(), 1);
            QCOMPARE(pdfProposed,
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                    + QStringLiteral("/Estoque físico- câmara 3.pdf"));
        });
        // The job's attributes as the scheduler keeps them: its name is the report's title.
        QByteArray attributes;
        // The job file can appear after printing returns, so this polls for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!(attributes = jobAttributes()).isEmpty(), 10000);
        QVERIFY2(attributes.contains(QByteArray("job-name")), attributes.constData());
        QVERIFY2(attributes.contains(m_list->report.title.toUtf8()), attributes.constData());
        // The attributes must not carry a generic "Report" name anywhere.
        QVERIFY(!attributes.contains(QByteArray("Report")));
    }

    void panesAreToggledFromTheToolBar()
    {
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *outline = part<r200::report::OutlinePane>(&preview, "tvIndice");
        auto *thumbnails = part<r200::report::ThumbnailPane>(&preview, "lvMiniaturas");
        auto *outlineButton = part<QToolButton>(&preview, "B_Indice");
        auto *thumbnailButton = part<QToolButton>(&preview, "B_Miniaturas");
        run(preview, [&] {
            waitForPages(preview);
            // The offscreen screen is 800 pixels wide: no room for a pane beside the page.
            QVERIFY(!outline->isVisible());
            QVERIFY(!thumbnails->isVisible());
            QVERIFY(!outlineButton->isChecked());
            const int fullWidth = viewer->clientWidth();

            QTest::mouseClick(outlineButton, Qt::LeftButton);
            QVERIFY(outline->isVisible());
            QVERIFY(!thumbnails->isVisible());
            QCOMPARE(outline->topLevelItemCount(), 0); // a report without groups has no outline
            QTRY_VERIFY(viewer->clientWidth() < fullWidth);
            QTest::mouseClick(thumbnailButton, Qt::LeftButton);
            QVERIFY(outline->isVisible());
            QVERIFY(thumbnails->isVisible());
            // One thumbnail per page.
            QCOMPARE(thumbnails->model()->rowCount(), 5);

            // Choosing a page in either pane shows it, and the page box follows.
            thumbnails->setCurrentIndex(thumbnails->model()->index(3, 0));
            QCOMPARE(viewer->absolutePageNo(), 4);
            QCOMPARE(part<TNumEdit>(&preview, "NumEdit1")->Value(), 4.0L);

            QTest::mouseClick(outlineButton, Qt::LeftButton);
            QTest::mouseClick(thumbnailButton, Qt::LeftButton);
            QVERIFY(!outline->isVisible());
            QVERIFY(!thumbnails->isVisible());
            // Hiding both panes gives the viewer back its full width once the layout settles.
            QTRY_COMPARE(viewer->clientWidth(), fullWidth);
        });
    }

    void searchWithCtrlFAndF3()
    {
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        auto *search = part<QLineEdit>(&preview, "edtLocalizar");
        auto *status = part<QLabel>(&preview, "L_Status");
        run(preview, [&] {
            waitForPages(preview);
            QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(search->hasFocus());
            // "Caixa 14" on page 1 and "Caixa 140" to "Caixa 149" on page 5.
            QTest::keyClicks(search, QStringLiteral("CAIXA 14"));
            QTest::keyClick(search, Qt::Key_Return);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(viewer->hitsOnPage().size(), size_t(1));
            QCOMPARE(viewer->currentHit(), 0);
            // 11 hits in all: one on page 1 and ten on page 5. The search ignores case, so "CAIXA
            // 14" matches "Caixa 14".
            QCOMPARE(status->text(), QStringLiteral("\"CAIXA 14\": 1 de 11"));
            QTest::keyClick(search, Qt::Key_F3);
            QCOMPARE(viewer->absolutePageNo(), 5);
            QCOMPARE(box->Value(), 5.0L);
            QCOMPARE(viewer->hitsOnPage().size(), size_t(10)); // every hit of the page is marked
            QCOMPARE(viewer->currentHit(), 0);
            QCOMPARE(status->text(), QStringLiteral("\"CAIXA 14\": 2 de 11"));
            // Return in the search box moves to the next hit on the same page.
            QTest::keyClick(search, Qt::Key_Return);
            QCOMPARE(viewer->currentHit(), 1);
            QCOMPARE(status->text(), QStringLiteral("\"CAIXA 14\": 3 de 11"));
            // Shift+F3 and Shift+Return both go back: from hit 3 of 11 to 2 on page 5, then to 1
            // on page 1.
            QTest::keyClick(search, Qt::Key_F3, Qt::ShiftModifier);
            QTest::keyClick(search, Qt::Key_Return, Qt::ShiftModifier);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(viewer->currentHit(), 0);
            QCOMPARE(status->text(), QStringLiteral("\"CAIXA 14\": 1 de 11"));
            QVERIFY(search->hasFocus());
            // Round past the start, and back past the end: it says so.
            QTest::keyClick(search, Qt::Key_F3, Qt::ShiftModifier);
            QCOMPARE(viewer->absolutePageNo(), 5);
            QCOMPARE(
                status->text(), QStringLiteral("\"CAIXA 14\": 11 de 11 — início do relatório, continuando do fim"));
            QTest::keyClick(search, Qt::Key_F3);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(status->text(), QStringLiteral("\"CAIXA 14\": 1 de 11 — fim do relatório, continuando do início"));

            search->selectAll();
            QTest::keyClicks(search, QStringLiteral("Caixa 151"));
            QTest::keyClick(search, Qt::Key_Return);
            // A text with no hit leaves the page where it was.
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(status->text(), QStringLiteral("Texto não encontrado: \"Caixa 151\""));
            // A later hit replaces that.
            search->selectAll();
            // "Caixa 2" matches "Caixa 2" and "Caixa 20" to "Caixa 29": 11 hits, the first on page
            // 1.
            QTest::keyClicks(search, QStringLiteral("Caixa 2"));
            QTest::keyClick(search, Qt::Key_Return);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(status->text(), QStringLiteral("\"Caixa 2\": 1 de 11"));
        });
    }

    void ctrlWheelZoomsAndTheZoomBoxSaysSo()
    {
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *zoom = part<QComboBox>(&preview, "AdrockComboBox1");
        run(preview, [&] {
            waitForPages(preview);
            // Sends a wheel event with Ctrl held at the viewport centre; angle is in eighths of a
            // degree, so 120 is one notch.
            const auto turn = [&](int angle) {
                const QPointF at(viewer->viewport()->rect().center());
                QWheelEvent event(at, viewer->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                                  Qt::ControlModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewer->viewport(), &event);
            };
            viewer->setZoomPercentage(75);
            // Each notch moves the zoom by 25 points: 75 to 100 to 125, then two notches back down
            // to 75.
            turn(120);
            QCOMPARE(viewer->zoomPercentage(), 100);
            QCOMPARE(zoom->currentText(), QStringLiteral("100%"));
            turn(120);
            QCOMPARE(viewer->zoomPercentage(), 125); // not an item of the box
            QCOMPARE(zoom->currentIndex(), -1);
            // A percentage not in the list shows as placeholder text, with no item selected.
            QCOMPARE(zoom->placeholderText(), QStringLiteral("125%"));
            turn(-120);
            turn(-120);
            QCOMPARE(zoom->currentText(), QStringLiteral("75%"));
        });
    }

    void savedPagesOpenAgainAndExportProposesTheTitle()
    {
        m_list->report.title = QStringLiteral("Estoque físico: câmara 3");
        m_list->report.author = QStringLiteral("Maria");
        // Both files go in a temporary folder that is removed along with dir.
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("estoque.raf"));
        const QString pdf = dir.filePath(QStringLiteral("estoque.pdf"));
        QStringList proposed;
        QStringList told;
        UrlCatcher desktop;
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        auto *box = part<TNumEdit>(&preview, "NumEdit1");
        run(preview, [&] {
            waitForPages(preview);
            QString name;
            {
                // Saved: the box says where the file went; OK only closes it.
                ModalAnswerer answer([&](QWidget *modal) {
                    if (auto *message = qobject_cast<QMessageBox *>(modal)) {
                        told << message->text();
                        message->button(QMessageBox::Ok)->click();
                        return true;
                    }
                    return chooseFile(modal, archive, &name);
                });
                // Ctrl+S saves the pages. The chooser's proposed name is built from the title,
                // with ':' turned into '-'.
                QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
                QTRY_COMPARE(answer.answered(), 2);
                proposed << name;
            }
            {
                // Exported: "Abrir pasta" opens the folder of the file.
                ModalAnswerer answer([&](QWidget *modal) {
                    if (auto *message = qobject_cast<QMessageBox *>(modal)) {
                        told << message->text();
                        QTest::mouseClick(
                            message->findChild<QPushButton *>(QStringLiteral("btnAbrirPasta")), Qt::LeftButton);
                        return true;
                    }
                    return chooseFile(modal, pdf, &name);
                });
                QTest::mouseClick(part<QToolButton>(&preview, "B_ExportaPdf"), Qt::LeftButton);
                QTRY_COMPARE(answer.answered(), 2);
                proposed << name;
            }
            // Another report's pages, then the saved ones again.
            auto other = std::make_shared<r200::report::FinishedReport>();
            const auto saved = viewer->pages();
            other->documentName = saved->documentName;
            other->pageSizeMm = saved->pageSizeMm;
            other->fonts = saved->fonts;
            other->images = saved->images;
            other->complete = true;
            for (int i = 0; i < 2; ++i)
                other->appendPage(*saved->page(i));
            viewer->setPages(other);
            QCOMPARE(viewer->pageCount(), 2);
            preview.activateWindow(); // the shortcuts work in the active window
            QTRY_VERIFY(preview.isActiveWindow());
            {
                // Ctrl+O opens the archive saved above.
                ModalAnswerer answer([&](QWidget *modal) { return chooseFile(modal, archive, nullptr); });
                QTest::keyClick(box, Qt::Key_O, Qt::ControlModifier);
                QCOMPARE(answer.answered(), 1);
            }
            QCOMPARE(viewer->pageCount(), 5);
            QCOMPARE(viewer->absolutePageNo(), 1);
            QCOMPARE(box->Value(), 1.0L);
            // The title comes back from the archive.
            QCOMPARE(viewer->pages()->title, m_list->report.title);
        });
        QCOMPARE(proposed, (QStringList{QStringLiteral("Estoque físico- câmara 3.raf"),
                                        QStringLiteral("Estoque físico- câmara 3.pdf")}));
        QCOMPARE(told,
            (QStringList {QStringLiteral("Arquivo de relatório gravado em ") + archive,
                QStringLiteral("PDF gravado em ") + pdf}));
        // Exactly one URL was opened: the temporary folder.
        QCOMPARE(desktop.opened, QList<QUrl> {QUrl::fromLocalFile(dir.path())});
        QCOMPARE(r200::report::loadArchive(archive)->pageCount(), 5);
        // pdfinfo reads the PDF's metadata: the title keeps its colon, and the author set above is
        // present.
        const QString info = PrivateCups::run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QStringLiteral("Title:           Estoque físico: câmara 3\n")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Author:          Maria\n")), qPrintable(info));
    }

    void anArchiveFileOpensInThePreview()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("estoque.raf"));
        // The archive is generated all at once, outside the preview.
        r200::report::ReportGenerator generator(m_list->report);
        generator.generateAll();
        r200::report::saveArchive(*generator.pages(), archive);
        int pages = 0;
        QTimer::singleShot(0, m_owner.get(), [&] {
            // If the helper made no window there is nothing to check; pages stays 0 and the
            // comparison below fails.
            if (!CF_Preview7)
                return;
            waitForPages(*CF_Preview7);
            pages = part<ReportViewer>(CF_Preview7, "ppViewer1")->pageCount();
            CF_Preview7->close();
        });
        ExecutePreviewFile(m_owner.get(), archive);
        QCOMPARE(pages, 5);
        QVERIFY(!CF_Preview7);

        // A file that is not one: a clear error, and no window.
        const QString broken = dir.filePath(QStringLiteral("texto.raf"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("não é um relatório");
        file.close();
        // A file that does not load throws r200::Error and leaves no window.
        QVERIFY_THROWS_EXCEPTION(r200::Error, ExecutePreviewFile(m_owner.get(), broken));
        QVERIFY(!CF_Preview7);
    }

    void withoutAPrinterImprimeSaysSo()
    {
        // Removes the only queue, so no printer is installed. It is added back after the window
        // closes so that later tests can print.
        QCOMPARE(m_cups.removeQueue(kQueue), QString());
        QString text;
        TCF_Preview7 preview(m_owner.get());
        run(preview, [&] {
            waitForPages(preview);
            ModalAnswerer answer([&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box)
                    return false;
                text = box->text();
                // Cancel keeps the preview open.
                box->button(QMessageBox::Cancel)->click();
                return true;
            });
            QTest::mouseClick(part<QToolButton>(&preview, "B_Imprime"), Qt::LeftButton);
            QCOMPARE(answer.answered(), 1);
            QVERIFY(preview.isVisible());
        });
        QCOMPARE(m_cups.addQueue(kQueue), QString());
        QVERIFY2(text.startsWith(QStringLiteral("Nenhuma impressora está instalada")), qPrintable(text));
    }

    void closingStopsTheGeneration()
    {
        // 20000 items with a 0 ms slice keep generation running long after the first pages appear.
        m_list = std::make_unique<StockList>(20000);
        TCF_Preview7 preview(m_owner.get());
        auto *viewer = part<ReportViewer>(&preview, "ppViewer1");
        viewer->setGenerationSliceMs(0);
        run(preview, [&] {
            QTRY_VERIFY(viewer->pageCount() > 1);
            QVERIFY(viewer->isGenerating());
            // Esc closes the window while generation is still running.
            QTest::keyClick(part<TNumEdit>(&preview, "NumEdit1"), Qt::Key_Escape);
            QVERIFY(!preview.isVisible());
        });
        // Generation stopped with the window: no header is laid out during 50 ms of event
        // processing, and the pages stay incomplete.
        QVERIFY(!viewer->isGenerating());
        const int laidOut = m_list->headerPrints;
        QTest::qWait(50);
        QCOMPARE(m_list->headerPrints, laidOut);
        QVERIFY(!viewer->pages()->complete);
    }
};

// QTEST_MAIN creates a full QApplication, which the preview's widgets need.
QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
