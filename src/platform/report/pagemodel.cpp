#include "platform/report/pagemodel.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryFile>

#include <list>
#include <type_traits>

namespace r200::report {

namespace {

// About 600 pages of a tall report: more than a viewer or a device reads at a time, little
// beside the rest of the program.
constexpr qint64 DefaultMemoryBudget = 8 * 1024 * 1024;

// Pages go to the file as their bytes are in memory: read back by the same process.
static_assert(std::is_trivially_copyable_v<DrawCommand>);

qint64 bytesOf(const Page &page)
{
    return qint64(sizeof(Page)) + qint64(page.commands.capacity() * sizeof(DrawCommand))
        + qint64(page.text.capacity()) * 2;
}

} // namespace

struct FinishedReport::Store
{
    struct Entry
    {
        std::shared_ptr<const Page> page; // null while the page is only in the file
        qint64 offset = -1;               // in the file; -1 until written there
        quint32 commandCount = 0;
        quint32 textLength = 0;
        qint64 bytes = 0;                 // in memory
        std::list<int>::iterator lru;     // place in `resident` while in memory
    };

    mutable QMutex mutex;
    std::vector<Entry> entries;
    std::list<int> resident; // pages in memory, least recently used first
    qint64 residentBytes = 0;
    qint64 budget = DefaultMemoryBudget;
    std::unique_ptr<QTemporaryFile> file;
    qint64 fileBytes = 0;
    // The file could not be made or written (a full disk): pages stay in memory rather than
    // being lost.
    bool spillFailed = false;

    void keep(int index, std::shared_ptr<const Page> page)
    {
        Entry &entry = entries[size_t(index)];
        entry.bytes = bytesOf(*page);
        entry.page = std::move(page);
        entry.lru = resident.insert(resident.end(), index);
        residentBytes += entry.bytes;
        evict();
    }

    void touch(Entry &entry) { resident.splice(resident.end(), resident, entry.lru); }

    // Drops the least recently used pages until the rest fit the budget; the last one used
    // always stays.
    void evict()
    {
        while (residentBytes > budget && resident.size() > 1 && !spillFailed) {
            Entry &entry = entries[size_t(resident.front())];
            if (entry.offset < 0 && !write(entry))
                return;
            entry.page.reset();
            residentBytes -= entry.bytes;
            resident.pop_front();
        }
    }

    bool write(Entry &entry)
    {
        if (!file) {
            // QDir::tempPath() is empty when TMPDIR names no folder: not the root instead.
            const QString folder = QDir::tempPath();
            file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/r200-pages-XXXXXX"));
            if (folder.isEmpty() || !file->open()) {
                file.reset();
                spillFailed = true;
                return false;
            }
        }
        const Page &page = *entry.page;
        const qint64 commandBytes = qint64(page.commands.size() * sizeof(DrawCommand));
        const qint64 textBytes = qint64(page.text.size()) * 2;
        // Flushed before the page leaves memory: a write the file's buffer took is not yet on
        // the disk, and a full disk only shows when the buffer goes out.
        if (!file->seek(fileBytes)
            || file->write(reinterpret_cast<const char *>(page.commands.data()), commandBytes) != commandBytes
            || file->write(reinterpret_cast<const char *>(page.text.constData()), textBytes) != textBytes
            || !file->flush()) {
            // The buffer still holds what did not fit, and would fail every later seek: it is
            // dropped with a close, and the file reopened reads the pages written before.
            file->close();
            file->open();
            spillFailed = true;
            return false;
        }
        entry.offset = fileBytes;
        entry.commandCount = quint32(page.commands.size());
        entry.textLength = quint32(page.text.size());
        fileBytes += commandBytes + textBytes;
        return true;
    }

    std::shared_ptr<const Page> read(int index)
    {
        const Entry &entry = entries[size_t(index)];
        auto page = std::make_shared<Page>();
        page->commands.resize(entry.commandCount);
        page->text.resize(qsizetype(entry.textLength));
        const qint64 commandBytes = qint64(entry.commandCount * sizeof(DrawCommand));
        const qint64 textBytes = qint64(entry.textLength) * 2;
        if (!file->seek(entry.offset)
            || file->read(reinterpret_cast<char *>(page->commands.data()), commandBytes) != commandBytes
            || file->read(reinterpret_cast<char *>(page->text.data()), textBytes) != textBytes)
            throw Error(QStringLiteral("Não foi possível ler a página %1 do arquivo temporário %2: %3")
                            .arg(index + 1)
                            .arg(file->fileName(), file->errorString()));
        return page;
    }
};

FinishedReport::FinishedReport() : m_store(std::make_unique<Store>()) {}

FinishedReport::~FinishedReport() = default;

int FinishedReport::pageCount() const
{
    QMutexLocker lock(&m_store->mutex);
    return int(m_store->entries.size());
}

std::shared_ptr<const Page> FinishedReport::page(int pageIndex) const
{
    Store &store = *m_store;
    QMutexLocker lock(&store.mutex);
    if (pageIndex < 0 || pageIndex >= int(store.entries.size())) {
        static const auto empty = std::make_shared<const Page>();
        return empty;
    }
    Store::Entry &entry = store.entries[size_t(pageIndex)];
    if (entry.page) {
        store.touch(entry);
        return entry.page;
    }
    std::shared_ptr<const Page> page = store.read(pageIndex);
    store.keep(pageIndex, page);
    return page;
}

void FinishedReport::appendPage(Page page)
{
    Store &store = *m_store;
    QMutexLocker lock(&store.mutex);
    store.entries.emplace_back();
    store.keep(int(store.entries.size() - 1), std::make_shared<const Page>(std::move(page)));
}

QString FinishedReport::resolvedText(const Page &page, const DrawCommand &command) const
{
    QString text = page.textOf(command);
    if (command.flags & DrawCommand::AppendPageCount)
        text += QString::number(pageCount());
    return text;
}

qint64 FinishedReport::approximateBytes() const
{
    qint64 bytes = 0;
    {
        QMutexLocker lock(&m_store->mutex);
        bytes = m_store->residentBytes
            + qint64(m_store->entries.capacity() * sizeof(Store::Entry));
    }
    for (const QImage &image : images)
        bytes += image.sizeInBytes();
    return bytes;
}

qint64 FinishedReport::spilledBytes() const
{
    QMutexLocker lock(&m_store->mutex);
    return m_store->fileBytes;
}

QString FinishedReport::spillFileName() const
{
    QMutexLocker lock(&m_store->mutex);
    return m_store->file ? m_store->file->fileName() : QString();
}

qint64 FinishedReport::memoryBudget() const
{
    QMutexLocker lock(&m_store->mutex);
    return m_store->budget;
}

void FinishedReport::setMemoryBudget(qint64 bytes)
{
    QMutexLocker lock(&m_store->mutex);
    m_store->budget = bytes;
    m_store->evict();
}

} // namespace r200::report
