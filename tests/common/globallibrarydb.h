#pragma once

// The module's shared data module connected to the private test instance as one of its login
// users, with the module's own session set-up (role, language settings, company).
//
//   auto lib = r200::testdb::openGlobalLibrary();        // the user that sees every company

#include "data/globallibrary.h"
#include "testdb.h"

#include <memory>

namespace r200::testdb {

// Connects a data module as one of the login users, with its own session set-up.
inline void connectAs(TGlobal_Library &lib, Account account = Account::App)
{
    const char *user = account == Account::App2 ? "R200_APP2_USER" : account == Account::Admin ? "R200_ADMIN_USER" : "R200_APP_USER";
    const char *password = account == Account::App2    ? "R200_APP2_PASSWORD"
                           : account == Account::Admin ? "R200_ADMIN_PASSWORD"
                                                       : "R200_APP_PASSWORD";
    sql::Connection &c = lib.DBXConnection();
    c.setParam(QStringLiteral("Database"), env("R200_SERVER_NAME"));
    c.setParam(QStringLiteral("User_Name"), env(user));
    c.setParam(QStringLiteral("Password"), env(password));
    c.open();
}

// A data module of its own (not the module's: see modulefixture.h for windows that use it).
inline std::unique_ptr<TGlobal_Library> openGlobalLibrary(Account account = Account::App)
{
    auto lib = std::make_unique<TGlobal_Library>();
    connectAs(*lib, account);
    return lib;
}

} // namespace r200::testdb
