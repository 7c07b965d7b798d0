#include "data/deploymentsettings.h"

#include "platform/core/processtuning.h"

#include "platform/core/errors.h"

#include <QFile>
#include <QRegularExpression>

namespace r200 {

QString DeploymentSettings::defaultFile()
{
    return QStringLiteral("/etc/r200/r200.conf");
}

namespace {

// Whole seconds from 1 to an hour; anything else is refused with `where` named.
int serverTimeoutFrom(const QString &text, const QString &where)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600)
        throw Error(QStringLiteral("%1: server_timeout deve ser um número inteiro de segundos, de 1 a 3600").arg(where));
    return seconds;
}

} // namespace

DeploymentSettings DeploymentSettings::load()
{
    keepSecretsOutOfCoreDumps();
    DeploymentSettings s;
    QString path = qEnvironmentVariable("R200_SETTINGS_FILE");
    const bool named = !path.isEmpty();
    if (!named)
        path = defaultFile();

    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw Error(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2").arg(path, file.errorString()));
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(lineEnd);
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const int eq = int(line.indexOf(QLatin1Char('=')));
            const QString name = eq > 0 ? line.left(eq).trimmed().toLower() : QString();
            const QString value = eq > 0 ? line.mid(eq + 1).trimmed() : QString();
            if (name == QLatin1String("role_password"))
                s.rolePassword = value;
            else if (name == QLatin1String("offline_user"))
                s.offlineUser = value;
            else if (name == QLatin1String("offline_password"))
                s.offlinePassword = value;
            else if (name == QLatin1String("server_timeout"))
                s.serverTimeoutSeconds =
                    serverTimeoutFrom(value, QStringLiteral("Arquivo de configuração %1, linha %2").arg(path).arg(i + 1));
            else
                throw Error(QStringLiteral("Arquivo de configuração %1, linha %2: esperado role_password=, "
                                           "offline_user=, offline_password= ou server_timeout=")
                                .arg(path)
                                .arg(i + 1));
        }
    } else if (named) {
        throw Error(QStringLiteral("Arquivo de configuração %1 não encontrado").arg(path));
    }

    if (qEnvironmentVariableIsSet("R200_ROLE_PASSWORD"))
        s.rolePassword = qEnvironmentVariable("R200_ROLE_PASSWORD");
    if (qEnvironmentVariableIsSet("R200_OFFLINE_USER"))
        s.offlineUser = qEnvironmentVariable("R200_OFFLINE_USER");
    if (qEnvironmentVariableIsSet("R200_OFFLINE_PASSWORD"))
        s.offlinePassword = qEnvironmentVariable("R200_OFFLINE_PASSWORD");
    if (qEnvironmentVariableIsSet("R200_SERVER_TIMEOUT"))
        s.serverTimeoutSeconds = serverTimeoutFrom(qEnvironmentVariable("R200_SERVER_TIMEOUT"),
                                                   QStringLiteral("R200_SERVER_TIMEOUT"));
    return s;
}

} // namespace r200
