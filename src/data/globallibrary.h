#pragma once

#include "platform/core/globalname.h"

#include "data/deploymentsettings.h"
#include "platform/sql/connection.h"

#include <QObject>

#include <memory>
#include <optional>

namespace r200 {

// The module's shared data module: the one working connection `DBXConnection`, on which
// every statement of the module runs, and the set-up of each new database session; the
// company change, the daily text log and a second connection that stays closed.
class TGlobal_Library : public QObject
{
    Q_OBJECT

public:
    explicit TGlobal_Library(QObject *owner = nullptr);
    ~TGlobal_Library() override;

    sql::Connection &DBXConnection() { return *m_dbxConnection; }
    sql::Connection &SQLconectionThreads() { return *m_sqlConnectionThreads; }

    // Opens DBXConnection with the host's settings (an empty company: none given): a new
    // start, whose sessions hold the start company until SetEmpresa changes it.
    void connectTo(const QString &server, const QString &user, const QString &password, const QString &company);
    // Makes a company the session's current company; every later session of the module
    // (a reconnect, the lookups' companion session) gets it too.
    void SetEmpresa(double codigo_empresa);
    // Sets the company the module's sessions hold (the last SetEmpresa, else "DEFAULT
    // COMPANY") on a session that may have missed a change: the lookups' companion.
    void replayCompany(sql::Connection &session);

    // Appends one entry to the daily log name + "yymmdd.txt" in logFolder(); a new file starts
    // with the version line. Throws r200::Error on an input/output error; a folder that cannot
    // be created makes the call do nothing. The text is the suite's: Windows-1252 with CR LF,
    // as the suite's other programs write and read the files of the folder.
    void SaveLog(const QString &msg, const QString &Nome);
    // One entry of the module's own daily log (R200_yymmdd.txt): each run and every message a
    // user was shown. Never fails: a log that cannot be written loses the entry, not the run.
    // Holds no secret: callers pass filters and messages, never a settings text. No other
    // program reads it: it is this system's text, UTF-8 with LF, and a new file is the
    // user's alone (0600).
    void appendToLog(const QString &msg) noexcept;

    // The session set-up, run after every successful connect of DBXConnection (and of the
    // sessions that follow it): enables the application role, sets the national-language
    // parameters, then the company: the last one SetEmpresa set, or "DEFAULT COMPANY" when the
    // host set none. This object owns what a session of the module holds and alone sets it,
    // so that a session opened again is the same session for everything after it.
    void DBXConnectionAfterConnect(sql::Connection &connection);
    // Before the second connection connects: it takes the main connection's parameters.
    void SQLconectionThreadsBeforeConnect();

    // The folder of the host process's executable.
    static QString executableDir();
    // "LogPDV" beside the host's executable when that folder takes new files (the suite's
    // way), else $XDG_STATE_HOME/r200/LogPDV (~/.local/state/r200/LogPDV).
    static QString logFolder(const QString &exeDir);
    // Tests point the log elsewhere: LogPDV below dir.
    void setLogBaseDir(const QString &dir) { m_logBaseDir = dir; }

private:
    enum class LogFormat { Suite, Module };
    void writeLog(const QString &msg, const QString &Nome, LogFormat format);
    void FormCreate();
    double sessionCompany(const sql::Connection &connection) const;
    static void setCompany(sql::Connection &session, double codigo_empresa);

    std::unique_ptr<sql::Connection> m_dbxConnection;
    std::unique_ptr<sql::Connection> m_sqlConnectionThreads;
    bool FePDVOFFLine = false;
    std::optional<double> m_empresa; // set by SetEmpresa
    QString m_logBaseDir;
};

// The module's one data module while the module context (created at load, freed by
// LibExit) holds it; null otherwise.
extern GlobalName<TGlobal_Library> Global_Library;

} // namespace r200
