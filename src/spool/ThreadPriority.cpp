#include "spool/ThreadPriority.h"

// Placeholder until the priorities land.
int NiceForPriorityIndex(int) { return 0; }
int ApplyThreadNice(long, int) { return 0; }
long CurrentThreadId() { return 0; }
int ThreadNice(long) { return 0; }
