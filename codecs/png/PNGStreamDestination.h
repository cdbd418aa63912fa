#pragma once

#include <png.h>

class wxOutputStream;

/// Makes png write to stream. A write the stream refuses is a fatal error;
/// the library's flush does nothing, as the caller closes the stream.
void AttachPNGStreamDestination(png_structp png, wxOutputStream* stream) noexcept;
