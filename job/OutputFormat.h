#pragma once

#include "codecs/ImageFormat.h"

#include <wx/string.h>

#include <optional>
#include <vector>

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

/// The format a choice other than Source names; none for Source.
std::optional<ImageFormat> ChosenImageFormat(OutputFormat choice);
/// The choice that names format; Source for a format that is not written.
OutputFormat OutputFormatOf(ImageFormat format);

/// The choice's name on the command line and in the settings: "source", or
/// the format's word in the format table ("jpeg", "png", "tiff"...).
const char* NameOf(OutputFormat format);

/// The choice that name names: "source", a written format's word or any of
/// its extensions ("jpg", "tif"), in any case; false, with format
/// untouched, for any other word.
bool Parse(const wxString& name, OutputFormat& format);

/// Every choice's name for the command line's help and errors: "source,
/// jpeg, tiff, png, webp, avif or jxl".
wxString OutputFormatWords();

/// The choices of the window's "Other format" list, in its order: Source,
/// then every format written but JPEG (which "Save to JPEG" chooses), in
/// the order of the format table.
const std::vector<OutputFormat>& OtherFormatChoices();

/// The format sourcePath's output is written in under choice: the choice,
/// or for Source the source's own format where it can be written and JPEG
/// otherwise (a HEIF source, a name no handler reads).
ImageFormat WrittenFormat(OutputFormat choice, const wxString& sourcePath);

/// Why the output of sourcePath is not in the source's format although the
/// user asked for that; empty when it is, or when another was asked for.
wxString WrittenFormatNote(OutputFormat choice, const wxString& sourcePath);
