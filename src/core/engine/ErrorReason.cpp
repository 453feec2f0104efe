/*
 * Turns a captured exception into a log reason: the trimmed what() of a std::exception, otherwise
 * a fixed unknown-error text.
 */
#include "core/engine/ErrorReason.h"

QString ErrorReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what()).trimmed();
        return what.isEmpty() ? QStringLiteral("неизвестная ошибка") : what;
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}
