#pragma once

// The module as load() sets it up (data module, lookup dialogs), its data module connected to
// the private test instance as one of the login users. While it lives, the module's global
// names reach its objects. Make it in init(), throw it away in cleanup():
//
//   std::optional<r200::testdb::ModuleFixture> m_module;
//   void init() { m_module.emplace(); }
//   void cleanup() { m_module.reset(); }

#include "globallibrarydb.h"
#include "module/modulecontext.h"

namespace r200::testdb {

class ModuleFixture
{
public:
    explicit ModuleFixture(Account account = Account::App) { connectAs(m_context.library(), account); }

    TGlobal_Library &library() { return m_context.library(); }
    sql::Connection &connection() { return m_context.library().DBXConnection(); }

private:
    ModuleContext m_context;
};

} // namespace r200::testdb
