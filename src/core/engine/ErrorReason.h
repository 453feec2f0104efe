#pragma once

#include <QString>
#include <exception>

// What an error says of itself, for a log line ("неизвестная ошибка" when it says nothing).
QString ErrorReason(const std::exception_ptr& error);

// Whether the error is one of that kind.
template <class TError> bool IsError(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TError&) {
        return true;
    } catch (...) {
        return false;
    }
}
