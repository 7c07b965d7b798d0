#pragma once

// Reads the host's settings text for r200-host and r200-report: from a file, or from
// standard input when the name is "-". Never from the command line, so that the password
// stays out of the process list.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace r200::host {

// The most a settings text can sensibly hold; anything longer is refused unread.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Reads the settings into `text`, or says in `error` why it could not. A terminal on
// standard input gets a prompt on standard error instead of a silent wait.
inline bool readSettings(const std::string &fileName, const char *program, std::string &text, std::string &error)
{
    // The text holds the user's password: from now on the process leaves no core dump and no
    // other process of the user reads its memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    FILE *in = stdin;
    if (fileName == "-") {
        if (isatty(STDIN_FILENO))
            std::fprintf(stderr, "%s: reading the settings text from the terminal (end it with Ctrl+D)\n", program);
    } else {
        struct stat st {};
        if (stat(fileName.c_str(), &st) != 0) {
            error = "cannot read the settings file " + fileName + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "cannot read the settings file " + fileName + ": not a regular file";
            return false;
        }
        in = std::fopen(fileName.c_str(), "rb");
        if (!in) {
            error = "cannot read the settings file " + fileName + ": " + std::strerror(errno);
            return false;
        }
    }
    text.clear();
    char buffer[4096];
    size_t n = 0;
    bool tooLong = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (text.size() + n > kMaxSettingsBytes) {
            tooLong = true;
            break;
        }
        text.append(buffer, n);
    }
    const bool readError = std::ferror(in) != 0;
    const int readErrno = errno;
    if (in != stdin)
        std::fclose(in);
    if (readError) {
        error = "cannot read the settings " + (fileName == "-" ? std::string("from standard input") : "file " + fileName) + ": "
                + std::strerror(readErrno);
        return false;
    }
    if (tooLong) {
        error = "the settings text is longer than " + std::to_string(kMaxSettingsBytes / 1024) + " KiB";
        return false;
    }
    return true;
}

} // namespace r200::host
