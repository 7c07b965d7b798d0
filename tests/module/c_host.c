/* A host without Qt: loads the module, calls its exports with a settings text that cannot
 * connect, reads the error, releases and unloads. Exits non-zero on any surprise. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: c_host LIBRARY\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    void (*sync)(int32_t, int32_t, const char *) = (void (*)(int32_t, int32_t, const char *))dlsym(lib, "DBSyncXE");
    void (*report)(int32_t, bool) = (void (*)(int32_t, bool))dlsym(lib, "Ex_F_RRastreabilidadeEstoqueFisicoProduto");
    void (*libExit)(void) = (void (*)(void))dlsym(lib, "LibExit");
    const char *(*lastError)(void) = (const char *(*)(void))dlsym(lib, "R200_LastError");
    if (!sync || !report || !libExit || !lastError) {
        fprintf(stderr, "missing export\n");
        return 1;
    }
    if (*lastError()) {
        fprintf(stderr, "load failed: %s\n", lastError());
        return 1;
    }
    sync(0, 0, "SERVER NAME=host=/nonexistent/socket dbname=x\r\nUSER NAME=nobody\r\nPASSWORD=pw\r\n");
    if (!*lastError()) {
        fprintf(stderr, "connecting to nowhere did not fail\n");
        return 1;
    }
    printf("connect error as expected: %s\n", lastError());
    if (strstr(lastError(), "pw")) {
        fprintf(stderr, "the error text shows the password\n");
        return 1;
    }
    /* Not connected: the report export fails with the connection error. */
    report(0, true);
    if (!*lastError()) {
        fprintf(stderr, "opening the report without a connection did not fail\n");
        return 1;
    }
    libExit();
    if (*lastError()) {
        fprintf(stderr, "LibExit failed: %s\n", lastError());
        return 1;
    }
    if (dlclose(lib) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 1;
    }
    printf("unloaded cleanly\n");
    return 0;
}
