// The report run through the window, as a clerk starts it, while a 10 ms timer measures how
// long the window's event loop goes without turning: the longest gap between two ticks is
// the longest time any event of the window (a paint, a key, "Cancelar") had to wait.
//
//   ui_stall_bench OPTION(0|1|2) [EMPRESA]
//
// Types the company into the panel and then "0" (every warehouse) into the warehouse, key by
// key as a clerk does, leaving each field with Tab so that its exit handling runs as it does
// for a clerk (the company's exit loads its default warehouse); picks the option, presses
// "&Visualiza", and prints the longest stall up to the first page in the preview and over the
// whole generation, with what the window showed at the time of the stalls.

#include "data/globallibrary.h"
#include "forms/preview7.h"
#include "module/module.h"
#include "platform/core/errors.h"
#include "platform/report/reportviewer.h"
#include "platform/sql/statementwait.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace r200;

namespace {

struct Stall
{
    double ms;
    double atS;
    QString showing;
};

// What the window in front said when a stall ended: the preview's status, else the report
// window's.
QString showing(TF_RRastreabilidadeEstoqueFisicoProduto &window)
{
    if (CF_Preview7) {
        if (auto *status = CF_Preview7->findChild<QLabel *>(QStringLiteral("L_Status")))
            return QStringLiteral("preview: ") + status->text();
    }
    auto *status = window.findChild<QLabel *>(QStringLiteral("L_Status"));
    return QStringLiteral("window: ") + (status ? status->text() : QString());
}

// Types a code into a field of the panel as a clerk does: the old code erased key by key, the
// new one typed, Tab to leave the field.
void typeCode(QWidget &window, const QString &name, const QString &code)
{
    auto *edit = window.findChild<QLineEdit *>(name);
    if (!edit)
        throw Error(QStringLiteral("no field ") + name);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_End);
    for (qsizetype n = edit->text().size(); n > 0; --n)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, code);
    QTest::keyClick(edit, Qt::Key_Tab);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ui_stall_bench OPTION [EMPRESA]\n");
        return 2;
    }
    const int opcao = args[1].toInt();
    const QString empresa = args.value(2, QStringLiteral("2"));
    QStringList messages;
    MessageService::setHandler([&](MessageService::Kind, const QString &text) { messages << text; });

    int status = 0;
    try {
        module::load();
        const QByteArray settings = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\n")
                                        .arg(qEnvironmentVariable("R200_SERVER_NAME"), qEnvironmentVariable("R200_APP_USER"),
                                             qEnvironmentVariable("R200_APP_PASSWORD"))
                                        .toUtf8();
        module::DBSyncXE(settings.constData());

        auto window = std::make_unique<TF_RRastreabilidadeEstoqueFisicoProduto>();
        window->show();
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get()))
            throw Error(QStringLiteral("the report window did not become active"));
        typeCode(*window, QStringLiteral("edtEmpresa"), empresa);
        typeCode(*window, QStringLiteral("edtAlmoxarifado"), QStringLiteral("0"));
        // What the run will use, as the window shows it.
        std::printf("empresa %s, almoxarifado %s (%s)\n", qPrintable(window->findChild<QLineEdit *>(QStringLiteral("edtEmpresa"))->text()),
                    qPrintable(window->findChild<QLineEdit *>(QStringLiteral("edtAlmoxarifado"))->text()),
                    qPrintable(window->findChild<QLabel *>(QStringLiteral("txtAlmoxarifado"))->text()));
        window->findChild<QRadioButton *>(QStringLiteral("rgOpcaoRelatorio") + QString::number(opcao))->click();

        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        std::vector<Stall> stalls;
        double firstPageS = -1, wholeS = -1, firstPageStallMs = 0, wholeStallMs = 0;
        int pages = 0;
        bool closing = false;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gapMs = sinceTick.nsecsElapsed() / 1e6;
            sinceTick.restart();
            stalls.push_back({gapMs, clock.nsecsElapsed() / 1e9, showing(*window)});
            if (closing || !CF_Preview7)
                return;
            auto *viewer = CF_Preview7->findChild<report::ReportViewer *>(QStringLiteral("ppViewer1"));
            if (firstPageS < 0 && viewer->pageCount() > 0) {
                firstPageS = clock.nsecsElapsed() / 1e9;
                for (const Stall &s : stalls)
                    firstPageStallMs = std::max(firstPageStallMs, s.ms);
            }
            if (firstPageS >= 0 && !viewer->isGenerating() && !sql::isWaiting()) {
                wholeS = clock.nsecsElapsed() / 1e9;
                for (const Stall &s : stalls)
                    wholeStallMs = std::max(wholeStallMs, s.ms);
                pages = viewer->pageCount();
                closing = true;
                CF_Preview7->close();
            }
        });
        QTimer::singleShot(0, [&] {
            clock.start();
            sinceTick.start();
            ticker.start(10);
            window->findChild<QToolButton *>(QStringLiteral("B_Visualiza"))->click();
            ticker.stop();
            app.quit();
        });
        app.exec();

        if (!messages.isEmpty())
            std::fprintf(stderr, "messages: %s\n", qPrintable(messages.join(QStringLiteral(" | "))));
        std::sort(stalls.begin(), stalls.end(), [](const Stall &a, const Stall &b) { return a.ms > b.ms; });
        std::printf("ticks %zu\n", stalls.size());
        for (size_t i = 0; i < std::min<size_t>(5, stalls.size()); ++i)
            std::printf("stall %.1f ms ending at %.2f s (%s)\n", stalls[i].ms, stalls[i].atS, qPrintable(stalls[i].showing));
        std::printf("pages %d\n", pages);
        std::printf("first_page_s=%.2f first_page_max_stall_ms=%.1f whole_s=%.2f whole_max_stall_ms=%.1f\n", firstPageS,
                    firstPageStallMs, wholeS, wholeStallMs);
        window.reset();
    } catch (const Abort &) {
        status = 1;
    } catch (const Error &e) {
        std::fprintf(stderr, "ui_stall_bench: %s\n", qPrintable(e.text()));
        status = 1;
    }
    module::unload();
    return status;
}
