#pragma once

#include <wx/string.h>

#include <memory>
#include <string>
#include <vector>

namespace Exiv2
{
class Image;
}

/// A source's metadata as the job carries it from reading the source to
/// writing its output. The library's types stay inside the metadata
/// library: the job sees only what it asks of them.
class SourceMetadata
{
public:
    /// Reads sourcePath's metadata (ReadSourceMetadata). Throws the
    /// library's error, a std::exception, when it cannot.
    explicit SourceMetadata(const wxString& sourcePath);
    ~SourceMetadata();
    SourceMetadata(const SourceMetadata&) = delete;
    SourceMetadata& operator=(const SourceMetadata&) = delete;

    /// True when the source holds Exif data to carry over.
    bool HasExif() const;

    /// The output is the source turned upright: its orientation becomes 1
    /// and its sideways thumbnail goes (MarkUpright).
    void MarkUpright();

    /// encoded with the source's Exif data brought up to date for a target
    /// of targetWidth x targetHeight (UpdateExif) and written in
    /// (WriteExifToBytes, which keeps profile). Throws the library's error,
    /// a std::exception, when it cannot.
    std::string WriteExifInto(const std::string& encoded, int targetWidth, int targetHeight,
                              const std::vector<unsigned char>& profile);

private:
    std::unique_ptr<Exiv2::Image> m_image;
};
