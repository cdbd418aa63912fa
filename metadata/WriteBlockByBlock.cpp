/*
 * Writes all the blocks of metadata at once, and when that throws, adds them again one at a time
 * in a fixed order. Each block is tried on top of the blocks already kept. A block whose write
 * fails is recorded with its message and dropped, leaving both the kept blocks and the last good
 * output as they were.
 */
#include "metadata/WriteBlockByBlock.h"

#include "metadata/WriteMetadataToBytes.h"

#include <exception>
#include <functional>

std::string WriteBlockByBlock(const std::string& encoded, const OutputMetadata& metadata,
                              const std::vector<unsigned char>& profile,
                              std::vector<LeftOutBlock>& leftOut)
{
    try
    {
        return WriteMetadataToBytes(encoded, metadata, profile);
    }
    catch (const std::exception&)
    {
        OutputMetadata kept;
        std::string written;
        bool wroteAny = false;
        std::vector<LeftOutBlock> failed;
        const auto add = [&](LeftOutBlock::Kind kind, bool present,
                             const std::function<void(OutputMetadata&)>& take)
        {
            if (!present)
                return;
            // A copy, so a failed write leaves kept unchanged for the blocks after it.
            OutputMetadata candidate = kept;
            take(candidate);
            try
            {
                // After each success, written holds the output for exactly the blocks in kept.
                written = WriteMetadataToBytes(encoded, candidate, profile);
                kept = std::move(candidate);
                wroteAny = true;
            }
            catch (const std::exception& error)
            {
                failed.push_back({kind, error.what()});
            }
        };
        add(LeftOutBlock::Kind::Exif, !metadata.exif.empty(),
            [&](OutputMetadata& to) { to.exif = metadata.exif; });
        add(LeftOutBlock::Kind::Xmp, !metadata.xmpPacket.empty(),
            [&](OutputMetadata& to) { to.xmpPacket = metadata.xmpPacket; });
        add(LeftOutBlock::Kind::Iptc, !metadata.iptc.empty(),
            [&](OutputMetadata& to) { to.iptc = metadata.iptc; });
        add(LeftOutBlock::Kind::Comment, !metadata.comment.empty(),
            [&](OutputMetadata& to) { to.comment = metadata.comment; });
        // When no block succeeds, including when every block is empty, this rethrows the failure
        // of the all-blocks write and leaves leftOut untouched.
        if (!wroteAny)
            throw;
        leftOut.insert(leftOut.end(), failed.begin(), failed.end());
        return written;
    }
}
