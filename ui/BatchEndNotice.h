#pragma once

#include <chrono>

/// The shortest batch whose end is worth a desktop notification: a shorter
/// one ends while the user is still watching it.
constexpr std::chrono::seconds LongBatch{10};

/// True when the end of a batch that took elapsed deserves a desktop
/// notification: it was long, and the window is not in front to show it.
bool NotifiesBatchEnd(bool windowActive, std::chrono::milliseconds elapsed);
