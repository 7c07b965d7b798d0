/*
 * Resolves the installation's deployment settings, each from its environment variable when set and
 * otherwise from the settings file. fromFile reads and checks the whole file on every call,
 * refusing any line whose name is not one of the four known ones, and returns the last value given
 * for the key asked. setting pairs a value with where it came from, while serverTimeoutSeconds
 * adds a range check and falls back to the connection's default. Nothing is cached: each call
 * reads the environment and the file again.
 */
#include "data/deploymentsettings.h"

#include "platform/core/errors.h"
#include "platform/core/processtuning.h"
#include "platform/sql/connection.h"

#include <QFile>
#include <QRegularExpression>

namespace r200 {

namespace {

// Yes makes a file that exists but cannot be opened an error; IfReadable treats it as if the key
// were absent.
enum class FileNeeded { Yes, IfReadable };

// The value of `key` in the settings file ("" when the file or the line is missing). A setting
// with a default of its own (FileNeeded::IfReadable) takes it where the file cannot be read: a
// user outside the group that reads the file sets the password in the environment, and the run
// goes on with the default bound.
QString fromFile(QLatin1String key, FileNeeded needed = FileNeeded::Yes)
{
    const QString path = DeploymentSettings::file();
    QFile file(path);
    // A missing file is an error only when R200_SETTINGS_FILE named it; the default path may be
    // absent, and every setting read from it is then empty.
    if (!file.exists()) {
        if (!qEnvironmentVariableIsEmpty("R200_SETTINGS_FILE"))
            throw Error(QStringLiteral("Arquivo de configuração %1 não encontrado").arg(path));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (needed == FileNeeded::IfReadable)
            return {};
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2").arg(path, file.errorString()));
    }
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(lineEnd);
    QString found;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A line without '=' or starting with it gets an empty name and is refused below like an
        // unknown name; names compare lower-cased, so "Role_Password = x" matches.
        const int eq = int(line.indexOf(QLatin1Char('=')));
        const QString name = eq > 0 ? line.left(eq).trimmed().toLower() : QString();
        if (name != QLatin1String("role_password") && name != QLatin1String("offline_user")
            && name != QLatin1String("offline_password") && name != QLatin1String("server_timeout"))
            throw Error(QStringLiteral("Arquivo de configuração %1, linha %2: esperado role_password=, "
                                       "offline_user=, offline_password= ou server_timeout=")
                            .arg(path)
                            .arg(i + 1));
        // Every line is still checked after a match, so one bad line refuses any key; a later line
        // for the same key wins, and only the first '=' splits, so "role_password=a=b" gives
        // "a=b".
        if (name == key)
            found = line.mid(eq + 1).trimmed();
    }
    return found;
}

// Whole seconds from 1 to an hour; anything else is refused with `where` named.
int serverTimeoutFrom(const QString &text, const QString &where)
{
    bool ok = false;
    // "30" passes, while "30s", "0" and "3601" are refused.
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600)
        throw Error(QStringLiteral("%1: server_timeout deve ser um número inteiro de segundos, de 1 a 3600").arg(where));
    return seconds;
}

DeploymentSetting setting(const char *variable, QLatin1String key)
{
    keepSecretsOutOfCoreDumps();
    // A variable that is set, even to an empty value, wins and the file is never opened; the
    // source is then the variable's name.
    if (qEnvironmentVariableIsSet(variable))
        return {qEnvironmentVariable(variable), QString::fromLatin1(variable)};
    const QString value = fromFile(key);
    // An empty value from the file leaves the source empty too, so it reads as unset.
    return {value, value.isEmpty() ? QString() : DeploymentSettings::file()};
}

} // namespace

QString DeploymentSettings::defaultFile()
{
    return QStringLiteral("/etc/r200/r200.conf");
}

QString DeploymentSettings::file()
{
    const QString named = qEnvironmentVariable("R200_SETTINGS_FILE");
    return named.isEmpty() ? defaultFile() : named;
}

DeploymentSetting DeploymentSettings::rolePassword()
{
    return setting("R200_ROLE_PASSWORD", QLatin1String("role_password"));
}

DeploymentSetting DeploymentSettings::offlineUser()
{
    return setting("R200_OFFLINE_USER", QLatin1String("offline_user"));
}

DeploymentSetting DeploymentSettings::offlinePassword()
{
    return setting("R200_OFFLINE_PASSWORD", QLatin1String("offline_password"));
}

int DeploymentSettings::serverTimeoutSeconds()
{
    if (qEnvironmentVariableIsSet("R200_SERVER_TIMEOUT"))
        return serverTimeoutFrom(qEnvironmentVariable("R200_SERVER_TIMEOUT"), QStringLiteral("R200_SERVER_TIMEOUT"));
    // Only this lookup uses IfReadable: an unreadable file gives the default, but a readable file
    // with a bad line still throws.
    const QString value = fromFile(QLatin1String("server_timeout"), FileNeeded::IfReadable);
    if (value.isEmpty())
        return sql::Connection::kDefaultServerTimeoutSeconds;
    return serverTimeoutFrom(value, QStringLiteral("Arquivo de configuração %1").arg(file()));
}

} // namespace r200
