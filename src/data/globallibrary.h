#pragma once

#include "platform/core/globalname.h"

#include "data/deploymentsettings.h"
#include "platform/sql/connection.h"

#include <QObject>

#include <memory>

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

    // Makes a company the session's current company.
    void SetEmpresa(double codigo_empresa);

    // Appends one entry to the daily log "LogPDV/" + name + "yymmdd.txt" beside the host's
    // executable. Throws r200::Error on an input/output error; a folder that cannot be
    // created makes the call do nothing.
    void SaveLog(const QString &msg, const QString &Nome);

    // The session set-up, run after every successful connect of DBXConnection: enables the
    // application role, sets the national-language parameters, then the start company.
    void DBXConnectionAfterConnect(sql::Connection &connection);
    // Before the second connection connects: it takes the main connection's parameters.
    void SQLconectionThreadsBeforeConnect();

    // The folder of the host process's executable; SaveLog writes below it.
    static QString executableDir();
    // Tests point the log elsewhere.
    void setLogBaseDir(const QString &dir) { m_logBaseDir = dir; }

private:
    void FormCreate();

    std::unique_ptr<sql::Connection> m_dbxConnection;
    std::unique_ptr<sql::Connection> m_sqlConnectionThreads;
    bool FePDVOFFLine = false;
    QString m_logBaseDir;
};

// The module's one data module while the module context (created at load, freed by
// LibExit) holds it; null otherwise.
extern GlobalName<TGlobal_Library> Global_Library;

} // namespace r200
