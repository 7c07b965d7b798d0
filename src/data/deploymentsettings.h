#pragma once

#include <QString>

namespace r200 {

// One deployment setting and where it was found, so that a message can say where to change it.
struct DeploymentSetting
{
    QString value;
    QString source; // the environment variable's name or the settings file's path; empty when unset
};

// Settings of a plant's installation that the module must not carry in its code: the
// password of the application role, the account of the dormant offline connection, and how
// long the module waits for a database server that sends nothing.
//
// Read from the environment (R200_ROLE_PASSWORD, R200_OFFLINE_USER, R200_OFFLINE_PASSWORD,
// R200_SERVER_TIMEOUT) or else from a settings file: the file named by R200_SETTINGS_FILE, or
// /etc/r200/r200.conf. The file holds "name=value" lines (role_password, offline_user,
// offline_password, server_timeout); blank lines and lines starting with '#' are ignored.
// The environment wins over the file, and a setting the environment holds never reads the
// file: a workstation that sets it there runs also where the file is not readable to its user.
struct DeploymentSettings
{
    // Each throws r200::Error naming the file (and the line) when the file must be read and
    // cannot be. The error text never contains a value.
    static DeploymentSetting rolePassword();
    static DeploymentSetting offlineUser();
    static DeploymentSetting offlinePassword();
    // Seconds a wait for the server may pass without a byte from it before the session is
    // given up and the run fails (sql::Connection::serverTimeoutSeconds()): 1 to 3600;
    // sql::Connection's default where neither sets it or the file cannot be read.
    static int serverTimeoutSeconds();

    static QString defaultFile();
    // The settings file this process reads when the environment lacks a setting.
    static QString file();
};

} // namespace r200
