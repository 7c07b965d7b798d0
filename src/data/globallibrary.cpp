/*
 * Holds the module's main and secondary database connections and the session state around them.
 * connectTo sets the main connection's parameters and opens it; each connect then runs
 * DBXConnectionAfterConnect, which enables the application role with the deployment password, sets
 * the database's formatting parameters and applies the session company. The secondary connection
 * takes its parameters in SQLconectionThreadsBeforeConnect, copied from the main one or, with
 * FePDVOFFLine set, the offline account. A company chosen by SetEmpresa is kept in m_empresa and
 * overrides the DEFAULT COMPANY parameter until the next connectTo. Log writing serves the
 * module's own log and the suite's log, which differ in encoding, line ends and file permissions.
 */
#include "data/globallibrary.h"

#include "platform/core/cp1252.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/core/version.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace r200 {

GlobalName<TGlobal_Library> Global_Library;

namespace {

const QString kDefaultCompany = QStringLiteral("DEFAULT COMPANY");

// The database refused the role password: the user reads where that password is set, for
// whoever corrects it, and the database's own words after it.
class RolePasswordRefused : public sql::DbError
{
public:
    // Keeps the database's text and SQLSTATE, so handlers that test sqlState still see 28P01; only
    // the source of the password is added.
    RolePasswordRefused(const sql::DbError &refusal, const QString &source)
        : sql::DbError(refusal.text(), refusal.sqlState())
        , m_source(source)
    {
    }
    QString userText() const override
    {
        // setting() records an environment variable's name as the source, and every such name here
        // starts with R200_; any other source is the settings file's path.
        const QString where = m_source.startsWith(QLatin1String("R200_"))
                                  ? QStringLiteral("na variável de ambiente %1").arg(m_source)
                                  : QStringLiteral("em role_password= do arquivo %1").arg(m_source);
        return QStringLiteral("A senha da role do sistema (VESKA_USER) definida %1 não foi aceita pelo banco de dados. "
                              "Chame o administrador do sistema para corrigir a senha ali.\n\nMensagem do banco de dados: ")
                   .arg(where)
               + text();
    }

private:
    QString m_source;
};

QString uniqueName(const char *base, const void *owner)
{
    // The owner's address in hex keeps names of two instances apart: an instance at 0x1a2b names
    // its connection DBXConnection_1a2b.
    return QString::fromLatin1(base) + QLatin1Char('_') + QString::number(reinterpret_cast<quintptr>(owner), 16);
}

} // namespace

TGlobal_Library::TGlobal_Library(QObject *owner)
    : QObject(owner)
    , m_dbxConnection(std::make_unique<sql::Connection>(uniqueName("DBXConnection", this)))
    , m_sqlConnectionThreads(std::make_unique<sql::Connection>(uniqueName("SQLconectionThreads", this)))
{
    setObjectName(QStringLiteral("Global_Library"));
    // Registered in the constructor, before connectTo can open the main connection, so no connect
    // misses the role and company setup.
    m_dbxConnection->setAfterConnect([this](sql::Connection &c) { DBXConnectionAfterConnect(c); });
    FormCreate();
}

TGlobal_Library::~TGlobal_Library()
{
    m_sqlConnectionThreads->close();
    m_dbxConnection->close();
}

void TGlobal_Library::FormCreate()
{
    m_sqlConnectionThreads->close();
}

void TGlobal_Library::DBXConnectionAfterConnect(sql::Connection &connection)
{
    // Offline, the role, formatting and company setup are all skipped.
    if (FePDVOFFLine)
        return;
    const DeploymentSetting password = DeploymentSettings::rolePassword();
    // An unset password and one set empty are refused alike, before any role is taken.
    if (password.value.isEmpty())
        throw Error(QStringLiteral("A senha da role VESKA_USER não está configurada: defina R200_ROLE_PASSWORD no ambiente "
                                   "ou role_password= no arquivo %1")
                        .arg(DeploymentSettings::file()));

    // The role password is checked by the database, by a function only the role may call
    // (any member may take the role; it reads nothing until the password enables it). The
    // password travels as a real bound parameter, so no statement text (and no log of
    // statements) ever holds it.
    connection.execWithBoundText(QStringLiteral("SET ROLE veska_user"), {});
    try {
        connection.execWithBoundText(QStringLiteral("SELECT veska.habilita_role($1)"), {password.value});
    } catch (const sql::DbError &e) {
        // 28P01 is PostgreSQL's invalid-password state; only that one is reworded with the
        // password's source, and any other database error passes on unchanged.
        if (e.sqlState() != QLatin1String("28P01"))
            throw;
        throw RolePasswordRefused(e, password.source);
    }

    sql::Query q(connection);
    q.setSql(QStringLiteral("SELECT veska.set_nls_parameters()"));
    q.execSql();

    // Runs last, once the role is enabled: the company is m_empresa after a SetEmpresa, otherwise
    // DEFAULT COMPANY.
    setCompany(connection, sessionCompany(connection));
}

double TGlobal_Library::sessionCompany(const sql::Connection &connection) const
{
    if (m_empresa)
        return *m_empresa;
    double empresa = 0;
    // A missing parameter or one the current format settings cannot parse falls back to company 0.
    if (!FormatSettings::current().parseNumber(connection.param(kDefaultCompany), &empresa))
        empresa = 0;
    return empresa;
}

void TGlobal_Library::setCompany(sql::Connection &session, double codigo_empresa)
{
    sql::Query q(session);
    q.setSql(QStringLiteral("SELECT pkg_veska.set_empresa(:empresa)"));
    q.setParam(QStringLiteral("empresa"), codigo_empresa);
    q.execSql();
}

// Gives another session the company the main session uses.
void TGlobal_Library::replayCompany(sql::Connection &session)
{
    setCompany(session, sessionCompany(*m_dbxConnection));
}

void TGlobal_Library::connectTo(const QString &server, const QString &user, const QString &password,
                                const QString &company)
{
    sql::Connection &conn = *m_dbxConnection;
    conn.setParam(QStringLiteral("Database"), server);
    conn.setParam(QStringLiteral("User_Name"), user);
    conn.setParam(QStringLiteral("Password"), password);
    if (company.isEmpty())
        conn.removeParam(kDefaultCompany);
    else
        conn.setParam(kDefaultCompany, company);
    // Drops a previous SetEmpresa, so the new session starts from its own DEFAULT COMPANY.
    m_empresa.reset();
    // The bound of every wait for the server holds from the first connect on.
    conn.setServerTimeoutSeconds(DeploymentSettings::serverTimeoutSeconds());
    conn.open();
}

void TGlobal_Library::SQLconectionThreadsBeforeConnect()
{
    sql::Connection &target = *m_sqlConnectionThreads;
    // Clears every earlier parameter so nothing from a previous online or offline configuration
    // stays.
    for (const QString &name : target.paramNames())
        target.removeParam(name);
    target.setServerTimeoutSeconds(m_dbxConnection->serverTimeoutSeconds());
    if (!FePDVOFFLine) {
        for (const QString &name : m_dbxConnection->paramNames())
            target.setParam(name, m_dbxConnection->param(name));
    } else {
        target.setParam(QStringLiteral("Database"), m_dbxConnection->param(QStringLiteral("Database")));
        // Offline, the account comes from the deployment settings rather than the main connection;
        // unset settings give empty values.
        target.setParam(QStringLiteral("User_Name"), DeploymentSettings::offlineUser().value);
        target.setParam(QStringLiteral("Password"), DeploymentSettings::offlinePassword().value);
        target.setParam(kDefaultCompany, m_dbxConnection->param(kDefaultCompany));
    }
}

void TGlobal_Library::SetEmpresa(double codigo_empresa)
{
    setCompany(*m_dbxConnection, codigo_empresa);
    // Set only after the server accepted the company, so a failed call leaves the remembered
    // company as it was.
    m_empresa = codigo_empresa;
}

void TGlobal_Library::appendToLog(const QString &msg) noexcept
{
    // Swallows every failure to keep noexcept; main calls this inside its catch blocks, where a
    // throw would end the process.
    try {
        writeLog(msg, QStringLiteral("R200_"), LogFormat::Module);
    } catch (...) {
    }
}

QString TGlobal_Library::executableDir()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Resolves the /proc/self/exe link to the directory of the running binary.
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

QString TGlobal_Library::logFolder(const QString &exeDir)
{
    // /usr, /bin and /sbin are read-only trees even where root could write (an installed
    // host lives in /usr/bin).
    static const QRegularExpression systemTree(QStringLiteral("^/(usr|bin|sbin)(/|$)"));
    const QString dir = QDir::cleanPath(exeDir);
    // /opt/r200/bin, if writable and searchable by this process, gives /opt/r200/bin/LogPDV;
    // /usr/bin always falls through to the state folder.
    if (!systemTree.match(dir).hasMatch() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0)
        return QDir(dir).filePath(QStringLiteral("LogPDV"));

    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) // relative values are to be ignored
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(QStringLiteral("r200/LogPDV"));
}

void TGlobal_Library::SaveLog(const QString &msg, const QString &Nome)
{
    writeLog(msg, Nome, LogFormat::Suite);
}

void TGlobal_Library::writeLog(const QString &msg, const QString &Nome, LogFormat format)
{
    // A set m_logBaseDir replaces both choices of logFolder.
    const QString folder = m_logBaseDir.isEmpty() ? logFolder(executableDir())
                                                  : QDir(m_logBaseDir).filePath(QStringLiteral("LogPDV"));
    // A folder that cannot be created drops the message silently, whereas open and write failures
    // below throw.
    if (!QDir().mkpath(folder))
        return;

    // One file per name and day; an empty name writes to Notificacoes_.
    const QString name = (Nome.isEmpty() ? QStringLiteral("Notificacoes_") : Nome)
                         + QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".txt");
    QFile file(QDir(folder).filePath(name));
    // Checked before opening, since opening creates the file; only a new file starts with the
    // version line.
    const bool newFile = !file.exists();
    // The module's own log names the filters and messages of a user's runs: that user's alone.
    const bool opened = format == LogFormat::Module
                            ? file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                            : file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!opened)
        throw Error(QStringLiteral("Erro de E/S ao abrir o log %1: %2").arg(file.fileName(), file.errorString()));

    const bool suite = format == LogFormat::Suite;
    // Suite logs are CP1252 with CRLF line ends, while the module's log is UTF-8 with LF.
    const QByteArray lineEnd = suite ? QByteArray("\r\n") : QByteArray("\n");
    const auto encode = [suite](const QString &text) { return suite ? cp1252::encode(text) : text.toUtf8(); };
    QByteArray out = newFile ? QByteArray(versionText()) + lineEnd : QByteArray();
    // INICIO is tested first, so a message holding both words gets no blank line; only messages
    // with neither get a time stamp.
    if (msg.contains(QLatin1String("INICIO"))) {
        out += encode(msg) + lineEnd;
    } else if (msg.contains(QLatin1String("FIM"))) {
        out += encode(msg) + lineEnd + lineEnd;
    } else {
        const QString stamp = QDateTime::currentDateTime().toString(FormatSettings::current().qtDateTimeFormat());
        out += encode(stamp + QStringLiteral(" - ") + msg) + lineEnd;
    }
    // A short write throws as an error, as a failed open does.
    if (file.write(out) != out.size())
        throw Error(QStringLiteral("Erro de E/S ao gravar o log %1: %2").arg(file.fileName(), file.errorString()));
    if (!file.flush())
        throw Error(QStringLiteral("Erro de E/S ao fechar o log %1: %2").arg(file.fileName(), file.errorString()));
    file.close();
}

} // namespace r200
