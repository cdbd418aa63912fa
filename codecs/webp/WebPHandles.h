#pragma once

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

/// libwebp's objects, each released by the library's own function when its
/// owner goes. The iterators, pictures and buffers live on the caller's
/// stack; their owners only release what the library attached to them.
struct WebPDemuxerDeleter
{
    void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};
using WebPDemuxerHandle = std::unique_ptr<WebPDemuxer, WebPDemuxerDeleter>;

struct WebPFrameReleaser
{
    void operator()(WebPIterator* frame) const noexcept { WebPDemuxReleaseIterator(frame); }
};
using WebPFrameGuard = std::unique_ptr<WebPIterator, WebPFrameReleaser>;

struct WebPChunkReleaser
{
    void operator()(WebPChunkIterator* chunk) const noexcept
    {
        WebPDemuxReleaseChunkIterator(chunk);
    }
};
using WebPChunkGuard = std::unique_ptr<WebPChunkIterator, WebPChunkReleaser>;

struct WebPDecBufferReleaser
{
    void operator()(WebPDecBuffer* buffer) const noexcept { WebPFreeDecBuffer(buffer); }
};
using WebPDecBufferGuard = std::unique_ptr<WebPDecBuffer, WebPDecBufferReleaser>;

struct WebPPictureReleaser
{
    void operator()(WebPPicture* picture) const noexcept { WebPPictureFree(picture); }
};
using WebPPictureGuard = std::unique_ptr<WebPPicture, WebPPictureReleaser>;

struct WebPMemoryWriterReleaser
{
    void operator()(WebPMemoryWriter* writer) const noexcept { WebPMemoryWriterClear(writer); }
};
using WebPMemoryWriterGuard = std::unique_ptr<WebPMemoryWriter, WebPMemoryWriterReleaser>;

struct WebPMuxDeleter
{
    void operator()(WebPMux* mux) const noexcept { WebPMuxDelete(mux); }
};
using WebPMuxHandle = std::unique_ptr<WebPMux, WebPMuxDeleter>;

struct WebPDataReleaser
{
    void operator()(WebPData* data) const noexcept { WebPDataClear(data); }
};
using WebPDataGuard = std::unique_ptr<WebPData, WebPDataReleaser>;
