#include "platform/report/pagemodel.h"

namespace r200::report {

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
    for (const Page &page : pages)
        bytes += qint64(sizeof(Page)) + qint64(page.commands.capacity() * sizeof(DrawCommand))
            + qint64(page.text.capacity()) * 2;
    for (const QImage &image : images)
        bytes += image.sizeInBytes();
    return bytes;
}

} // namespace r200::report
