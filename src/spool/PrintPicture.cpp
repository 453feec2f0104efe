// Printing one picture of the queue.
#include "app/QarnServer.h"
#include "common/Path.h"
#include "spool/QueueScan.h"
#include "spool/TTH.h"

#include <stdexcept>

void TTH::PrintPicture(const QString& orderName, const QString& fileName) {
    const TPictureSettings settings = ReadPictureSettings(Path.ToPrint + orderName, fileName);
    if (!settings.Printable())
        return; // left untouched; the queue passes over it

    try {
        // The printing platform is not connected yet: no page can go out, so nothing is finished
        // and the picture stays in the queue.
        throw std::runtime_error("printing is not available");
    } catch (...) {
        SyncLog(QStringLiteral("Ошибка печати отправки в печать: ") + orderName + QLatin1Char('/') +
                fileName);
        SyncStopSpool();
    }
}
