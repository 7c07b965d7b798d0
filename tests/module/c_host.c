/* A host without Qt: loads the module, calls its exports with a settings text that cannot
 * connect, reads the error, releases and unloads. Exits non-zero on any surprise.
 *
 *   c_host LIBRARY                  as above
 *   c_host LIBRARY --modeless-exit  connects with the test instance's settings (R200_SERVER_NAME,
 *                                   R200_APP_USER, R200_APP_PASSWORD), opens a modeless report
 *                                   window and exits with it open, as a host may: the module's
 *                                   unload at exit must end cleanly. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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
    if (argc > 2 && strcmp(argv[2], "--modeless-exit") == 0) {
        char settings[4096];
        snprintf(settings, sizeof settings, "SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n",
                 getenv("R200_SERVER_NAME") ? getenv("R200_SERVER_NAME") : "",
                 getenv("R200_APP_USER") ? getenv("R200_APP_USER") : "",
                 getenv("R200_APP_PASSWORD") ? getenv("R200_APP_PASSWORD") : "");
        sync(0, 0, settings);
        if (*lastError()) {
            fprintf(stderr, "connect failed: %s\n", lastError());
            return 1;
        }
        report(0, false);
        if (*lastError()) {
            fprintf(stderr, "opening the modeless window failed: %s\n", lastError());
            return 1;
        }
        exit(0); /* the window is still open: the unload at exit releases it */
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
