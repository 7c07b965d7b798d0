#pragma once

#include "forms/globalform7.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QPrintDialog;
class QPrinter;
class QToolButton;
class RunWait;

// The base of report windows: the tool-bar buttons "&Visualiza", "&Imprime" and "&Sair",
// a print dialog, a pop-up menu with the same three commands, and the dispatch that routes
// both action buttons to the derived window's handler, dropping a second request while one
// is running.
//
// While a request runs the window shows that it waits (RunWait): the wait cursor, the status
// "Consultando…" with the seconds so far and "Cancelar" in the tool bar, every other control
// disabled. "Cancelar" and Esc cancel the statement on the server and end the request
// without a message; closing the window cancels it too, and the window closes once the
// request has ended.
class TCF_Print_Form7 : public TCF_Global_Form7
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject *sender)>;

    explicit TCF_Print_Form7(QWidget *parent = nullptr);
    ~TCF_Print_Form7() override;

    // The handlers that the two buttons reach through the dispatch. They do nothing here; a
    // derived window overrides them, or binds a handler of its own to either button with
    // setEventoVisualizaFilho() / setEventoImprimeFilho() and tells the buttons apart by
    // the sender (B_Visualiza or B_Imprime).
    virtual void B_VisualizaClick(QObject *sender);
    virtual void B_ImprimeClick(QObject *sender);
    void B_SairClick(QObject *sender);

    // Press B_Visualiza, B_Imprime, B_Sair as a click would: same sender, same guard.
    void Visualiza1Click(QObject *sender);
    void Imprime1Click(QObject *sender);
    void Sair1Click(QObject *sender);

    // Cancels the running request's statement on the server.
    void B_CancelarClick(QObject *sender);

    // For derived windows that have such controls.
    void B_ConfiguraClick(QObject *sender); // opens PrintDialog1
    void ToolButton6Click(QObject *sender); // closes the window

    // Created on first use; allows a page range.
    QPrintDialog *PrintDialog1();

    // True while a view or print handler runs.
    bool isRunning() const { return BotaoClicado; }

protected:
    // The request has what it needs from the database: the window stops showing that it
    // waits (a preview or a print dialog shows its own progress). Esc still cancels a long
    // statement until the request ends.
    void requestStatementsDone();
    // While a request runs: the control whose exit handling ran as its first step (it had the
    // focus), or null. A failure there was told to the user already.
    QWidget *controlLeftForRequest() const { return m_leftForRequest; }
    void closeEvent(QCloseEvent *event) override;

    void setEventoVisualizaFilho(TNotifyEvent handler) { EventoVisualizaFilho = std::move(handler); }
    void setEventoImprimeFilho(TNotifyEvent handler) { EventoImprimeFilho = std::move(handler); }

    QToolButton *B_Visualiza;
    QToolButton *B_Imprime;
    QWidget *Template_Separator2;
    QToolButton *B_Sair;
    QToolButton *B_Cancelar; // shown while a request runs
    QLabel *L_Status;        // what a running request does
    QMenu *Print_PopupMenu; // attached to nothing; a derived window that wants it attaches it
    QAction *Visualiza1;
    QAction *Imprime1;
    QAction *N2;
    QAction *Sair1;

private:
    void FormCreate(QObject *sender);
    void ExecutaVisualizaFilho(QObject *sender);
    void ExecutaImprimeFilho(QObject *sender);
    void executa(const TNotifyEvent &handler, QObject *sender);

    bool BotaoClicado = false;
    bool m_closeAfterRequest = false;
    QPointer<QWidget> m_leftForRequest;
    std::unique_ptr<RunWait> m_runWait;
    TNotifyEvent EventoVisualizaFilho;
    TNotifyEvent EventoImprimeFilho;
    std::unique_ptr<QPrinter> m_printer;
    QPrintDialog *m_printDialog = nullptr;
};
