#include "data/deploymentsettings.h"

#include "platform/core/errors.h"
#include "platform/core/processtuning.h"

#include <QFile>
#include <QRegularExpression>

namespace r200 {

namespace {

// The value of `key` in the settings file ("" when the file or the line is missing).
QString fromFile(QLatin1String key)
{
    const QString path = DeploymentSettings::file();
    QFile file(path);
    if (!file.exists()) {
        if (!qEnvironmentVariableIsEmpty("R200_SETTINGS_FILE"))
            throw Error(QStringLiteral("Arquivo de configuração %1 não encontrado").arg(path));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2").arg(path, file.errorString()));
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(lineEnd);
    QString found;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        const QString name = eq > 0 ? line.left(eq).trimmed().toLower() : QString();
        if (name != QLatin1String("role_password") && name != QLatin1String("offline_user")
            && name != QLatin1String("offline_password"))
            throw Error(QStringLiteral("Arquivo de configuração %1, linha %2: esperado role_password=, "
                                       "offline_user= ou offline_password=")
                            .arg(path)
                            .arg(i + 1));
        if (name == key)
            found = line.mid(eq + 1).trimmed();
    }
    return found;
}

DeploymentSetting setting(const char *variable, QLatin1String key)
{
    keepSecretsOutOfCoreDumps();
    if (qEnvironmentVariableIsSet(variable))
        return {qEnvironmentVariable(variable), QString::fromLatin1(variable)};
    const QString value = fromFile(key);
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

} // namespace r200
