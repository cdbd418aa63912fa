#include "ui/BatchEndNotice.h"

bool NotifiesBatchEnd(bool windowActive, std::chrono::milliseconds elapsed)
{
    return !windowActive && elapsed > LongBatch;
}
