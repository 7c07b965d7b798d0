/*
 * Applies process-wide settings at module load: it names the local time zone, sets how the heap
 * keeps and grows memory, and turns off core dumps.
 */
#include "platform/core/processtuning.h"

#include <malloc.h>
#include <sys/prctl.h>

#include <cstdlib>

namespace r200 {

void tuneProcessForLargeReports()
{
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 0);
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    ::mallopt(M_TOP_PAD, 64 * 1024 * 1024);
}

void keepSecretsOutOfCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace r200
