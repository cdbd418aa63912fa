#pragma once

#include "job/ImageFormat.h"

#include <wx/string.h>

/// The format the user asks outputs to be saved in: the source's own, or
/// one for every file. The window's "Save to JPEG" is Jpeg; its "Other
/// format" offers Source, Png, WebP, Avif and JpegXl.
enum class OutputFormat
{
    Source,
    Jpeg,
    Png,
    WebP,
    Avif,
    JpegXl,
    Tiff,
};

constexpr int OutputFormatCount = 7;

/// The choice's name on the command line and in the settings ("source",
/// "jpeg", "png", "webp", "avif", "jxl", "tiff").
const char* NameOf(OutputFormat format);

/// The choice that NameOf calls name; false, with format untouched, for
/// any other word.
bool Parse(const wxString& name, OutputFormat& format);

/// The format sourcePath's output is written in under choice: the choice,
/// or for Source the source's own format where it can be written and JPEG
/// otherwise (a HEIF source, a name no handler reads).
ImageFormat WrittenFormat(OutputFormat choice, const wxString& sourcePath);

/// Why the output of sourcePath is not in the source's format although the
/// user asked for that; empty when it is, or when another was asked for.
wxString WrittenFormatNote(OutputFormat choice, const wxString& sourcePath);
