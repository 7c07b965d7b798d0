// The module's entry points, with C linkage. A C caller cannot receive a C++ exception, so
// each export catches at this boundary and keeps the error's text for R200_LastError.

#include "module/module.h"

#include "platform/core/errors.h"

#include <cstdint>
#include <exception>
#include <string>

#define R200_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A plain buffer, not a Qt object: it must survive any order of teardown at unload.
std::string *g_lastError = nullptr;

void setLastError(const std::string &text)
{
    if (!g_lastError)
        g_lastError = new std::string();
    *g_lastError = text;
}

template <typename F>
void boundary(F &&work)
{
    setLastError(std::string());
    try {
        work();
    } catch (const r200::Error &e) {
        setLastError(e.userText().toStdString());
    } catch (const r200::Abort &) {
        // The silent abort ends the call without a message.
    } catch (const std::exception &e) {
        setLastError(e.what());
    } catch (...) {
        setLastError("Erro desconhecido no módulo R200");
    }
}

__attribute__((constructor)) void r200Load()
{
    boundary([] { r200::module::load(); });
}

__attribute__((destructor)) void r200Unload()
{
    boundary([] { r200::module::unload(); });
    delete g_lastError;
    g_lastError = nullptr;
}

} // namespace

R200_EXPORT void DBSyncXE(int32_t, int32_t, const char *settings)
{
    boundary([&] { r200::module::DBSyncXE(settings); });
}

R200_EXPORT void SetEmpresa(double codigoEmpresa)
{
    boundary([&] { r200::module::SetEmpresa(codigoEmpresa); });
}

R200_EXPORT void Ex_F_RRastreabilidadeEstoqueFisicoProduto(int32_t, bool modal)
{
    boundary([&] { r200::module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(modal); });
}

R200_EXPORT void LibExit()
{
    boundary([] { r200::module::LibExit(); });
}

// Opens an archive file in the preview (modal); no connection needed.
R200_EXPORT void R200_OpenArchive(const char *fileName)
{
    boundary([&] { r200::module::OpenArchive(fileName); });
}

// The text of the last failed export of this module, or "" when the last call succeeded.
// Valid until the next call of an export.
R200_EXPORT const char *R200_LastError()
{
    return g_lastError ? g_lastError->c_str() : "";
}
