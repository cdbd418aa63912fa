#pragma once

#include <cstddef>

/// Writes all size bytes of data to fd, going on after a signal interrupts
/// the write. False when a write fails (errno says why) or writes nothing.
bool WriteAll(int fd, const void* data, std::size_t size);
