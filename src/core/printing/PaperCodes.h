#pragma once

#include "core/printing/PrintSystem.h"

#include <QList>
#include <QtGlobal>

// Windows paper numbers for the papers of a queue.

// The standard DMPAPER number of a paper of that size (tenths of a millimetre, either orientation,
// one tenth either way), or 0 when the size has none.
quint16 StandardPaperCode(int widthTenths, int heightTenths);

// The first driver code; codes below it are standard paper numbers.
constexpr quint16 FirstDriverPaperCode = 256;

// Numbers a queue's papers in their order: a paper takes its standard number when it has one and no
// earlier paper of the queue took it; every other paper takes the next driver code from 256 upward.
void AssignPaperCodes(QList<TPaper>& papers);
