#pragma once

#include <QString>

namespace r200::report {

// A file written beside its target and put in the target's place only when every byte of it
// reached the disk, so a failed write leaves the older file exactly as it was. Targets that
// are not regular files (devices, pipes, terminals, folders) are refused: they cannot be
// replaced, and writers that read their output back would never finish on them.
//
//   ReplacingFile out(target);      // throws r200::Error for a target it cannot replace
//   write into out.workPath();      // any writer that takes a file name
//   out.commit();                   // throws r200::Error; the target is untouched on failure
//
// The target is replaced in the folder where it is named, as mv does: a symbolic link at that
// name is replaced by the file, never followed, so a link that someone else put in a shared
// folder cannot send the output into a file of theirs choosing.
//
// The work file is ".NAME.XXXXXX" in the target's folder. It is removed when the object is
// destroyed without commit(), and a process killed before that leaves it behind: the next
// ReplacingFile for the same target removes such files of the same user, once no live
// process holds them (a writer keeps its work file locked, flock) and they are older than
// the process that finds them.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    QString target() const { return m_target; }
    QString workPath() const { return m_workPath; }
    void commit();

private:
    [[noreturn]] void fail(const QString &why) const;

    QString m_target;     // as the caller named it
    QString m_targetPath; // absolute, the last name not resolved
    QString m_workPath;
    int m_workFd = -1; // open and locked on the work file until it is committed or removed
};

} // namespace r200::report
