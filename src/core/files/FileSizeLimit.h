#pragma once

#include <QString>
#include <functional>

// The size limits of the files the server keeps and reads (its settings, the formats, a format's
// printers, colour records, printer settings, the order marks): each is checked on the opened file
// before anything of it is read, so a file grown huge by accident or on purpose costs no memory and no
// time. A file above its limit is not read; it counts as unreadable and is told once in the log.

// Any file of the server's own store.
constexpr qint64 kMaxStoreFileBytes = 1024 * 1024;

// A size as the operator reads it: "900 байт", "65 КБ", "1,5 МБ", "2 ГБ" (units of 1024).
QString SizeText(qint64 bytes);
// "Файл слишком велик (2 ГБ), не прочитан: Data/Formats/10x15/Format.ini"
QString TooLargeLine(const QString& shownName, qint64 bytes);

// Who tells the operator of a file refused for its size (the print engine, while it runs). Lines that
// come while no one is set are kept (the first few) and told when someone is.
using TTooLargeReporter = std::function<void(const QString& fileName, qint64 bytes)>;
// `owner` names who set it: DropTooLargeReporter(owner) takes it away only while it is still theirs.
void SetTooLargeReporter(TTooLargeReporter reporter, const void* owner = nullptr);
void DropTooLargeReporter(const void* owner);
// Tells that the file, of that size, was not read: once for each file, again when its size changes.
// Any thread may call it.
void ReportTooLarge(const QString& fileName, qint64 bytes);
