#pragma once

#include <QString>

namespace r200 {

// Settings of a plant's installation that the module must not carry in its code: the
// password of the application role, the account of the dormant offline connection, and how
// long the module waits for a database server that sends nothing.
//
// Read from the environment (R200_ROLE_PASSWORD, R200_OFFLINE_USER, R200_OFFLINE_PASSWORD,
// R200_SERVER_TIMEOUT) or else from a settings file: the file named by R200_SETTINGS_FILE, or
// /etc/r200/r200.conf. The file holds "name=value" lines (role_password, offline_user,
// offline_password, server_timeout); blank lines and lines starting with '#' are ignored. The
// environment wins over the file.
struct DeploymentSettings
{
    QString rolePassword;
    QString offlineUser;
    QString offlinePassword;
    // Seconds a wait for the server may pass without a byte from it before the session is
    // given up and the run fails (sql::Connection::serverTimeoutSeconds()): 1 to 3600.
    int serverTimeoutSeconds = kDefaultServerTimeoutSeconds;
    static constexpr int kDefaultServerTimeoutSeconds = 30;

    // Throws r200::Error naming the file and line for a line it cannot read. The error text
    // never contains a value.
    static DeploymentSettings load();
    static QString defaultFile();
};

} // namespace r200
