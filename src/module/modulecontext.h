#pragma once

#include <memory>

class ConnectWait;

namespace r200 {

class TF_PesquisaGlobal7;
class TF_PesquisaGlobal7Report;
class TGlobal_Library;

// What the module holds from load to LibExit: the data module, the two lookup dialogs, and,
// in a widget application, the wait that a connect outside a run shows (ConnectWait).
// While a context lives, the module's global names (`Global_Library`, `F_PesquisaGlobal7`,
// `F_PesquisaGlobal7Report`) reach its objects; they are guarded pointers, null before and
// after. The preview (`CF_Preview7`) belongs to the report window that shows it.
//
// One context at a time: load() creates it and LibExit destroys it; tests make their own.
//
// The library keeps no global with a destructor, the global names included: a host that calls
// exit() with the module loaded has the C runtime destroy the library's static objects before
// the library's own unload step runs, and that step still needs them.
class ModuleContext
{
public:
    // Creates the connect's wait, the data module (every window's statements name its
    // connection), then the single- and the multi-selection lookup dialogs.
    ModuleContext();
    // Frees the two dialogs, then the data module, which closes the connection.
    ~ModuleContext();
    ModuleContext(const ModuleContext &) = delete;
    ModuleContext &operator=(const ModuleContext &) = delete;

    TGlobal_Library &library() { return *m_library; }

private:
    std::unique_ptr<ConnectWait> m_connectWait; // null without a widget application
    std::unique_ptr<TGlobal_Library> m_library;
    std::unique_ptr<TF_PesquisaGlobal7> m_single;
    std::unique_ptr<TF_PesquisaGlobal7Report> m_multi;
};

} // namespace r200
