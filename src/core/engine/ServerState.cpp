/*
 * Maps each server state to the Russian word the operator sees.
 */
#include "core/engine/ServerState.h"

QString ServerStateWord(TServerState state) {
    switch (state) {
    case TServerState::Running:
        return QStringLiteral("РАБОТАЕТ");
    case TServerState::WaitingForPrinter:
        return QStringLiteral("ОЖИДАНИЕ ПРИНТЕРА");
    case TServerState::WaitingForFolder:
        return QStringLiteral("ОЖИДАНИЕ ПАПКИ");
    case TServerState::Stopped:
        return QStringLiteral("ОСТАНОВЛЕН");
    case TServerState::StoppedByError:
        return QStringLiteral("ОСТАНОВЛЕН ИЗ-ЗА ОШИБКИ");
    }
    // A value outside the enumeration gives an empty string.
    return {};
}
