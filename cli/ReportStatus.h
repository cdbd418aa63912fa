#pragma once

/// What became of one input, as the report and the closing count tell it.
enum class ReportStatus
{
    Written,
    /// Written, but without the source's Exif data.
    WrittenWithoutExif,
    /// Written, but without a metadata block other than Exif (named in the
    /// message).
    WrittenWithoutMetadata,
    /// Written from a source the decoder recovered from damage in: part of
    /// the picture is filled in (the decoder's words in the message).
    WrittenFromDamagedSource,
    /// The output exists and --overwrite was not given.
    SkippedExists,
    /// Refused, not written, or interrupted.
    Failed,
};

/// The status's word in the JSON report.
constexpr const char* NameOf(ReportStatus status)
{
    switch (status)
    {
    case ReportStatus::Written:
        return "written";
    case ReportStatus::WrittenWithoutExif:
        return "written-without-exif";
    case ReportStatus::WrittenWithoutMetadata:
        return "written-without-metadata";
    case ReportStatus::WrittenFromDamagedSource:
        return "written-from-damaged-source";
    case ReportStatus::SkippedExists:
        return "skipped-exists";
    case ReportStatus::Failed:
        return "failed";
    }
    return "failed";
}
