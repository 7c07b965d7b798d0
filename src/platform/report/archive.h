#pragma once

#include <QString>

#include <memory>

class QIODevice;

namespace r200::report {

class FinishedReport;

// The archive file: finished pages saved as they are, to be opened again in the viewer or
// printed later. A versioned binary format of our own (QDataStream, magic "R2RA").
// Both functions throw r200::Error on a file that cannot be written or read.
void saveArchive(const FinishedReport &report, const QString &fileName, int fromPage = 0, int toPage = 0);
void saveArchive(const FinishedReport &report, QIODevice &device, int fromPage = 0, int toPage = 0);
std::shared_ptr<FinishedReport> loadArchive(const QString &fileName);
std::shared_ptr<FinishedReport> loadArchive(QIODevice &device);

} // namespace r200::report
