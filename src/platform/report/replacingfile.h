#pragma once

#include <QString>

#include <memory>

class QTemporaryFile;

namespace r200::report {

// A file written beside its target and put in the target's place only when every byte of it
// reached the disk, so a failed write leaves the older file exactly as it was. Targets that
// are not regular files (devices, pipes, terminals) are refused: they cannot be replaced,
// and writers that read their output back would never finish on them.
//
//   ReplacingFile out(target);      // throws r200::Error for a target it cannot replace
//   write into out.workPath();      // any writer that takes a file name
//   out.commit();                   // throws r200::Error; the target is untouched on failure
//
// A ReplacingFile destroyed without commit() removes its work file.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    QString target() const { return m_target; }
    QString workPath() const;
    void commit();

private:
    [[noreturn]] void fail(const QString &why) const;

    QString m_target;
    std::unique_ptr<QTemporaryFile> m_work;
};

} // namespace r200::report
