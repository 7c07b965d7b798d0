// The module's entry points. Filled in with the module boundary.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) void DBSyncXE(int32_t, int32_t, const char *) {}
__attribute__((visibility("default"))) void SetEmpresa(double) {}
__attribute__((visibility("default"))) void Ex_F_RRastreabilidadeEstoqueFisicoProduto(int32_t, int32_t) {}
__attribute__((visibility("default"))) void LibExit() {}
__attribute__((visibility("default"))) const char *R200_LastError() { return ""; }
}
