#pragma once

#include <libheif/heif.h>

#include <memory>
#include <string>

/// libheif's objects, each released by the library's own function when its
/// owner goes.
struct HeifContextFree
{
    void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextFree>;

struct HeifImageHandleRelease
{
    void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};
using HeifImageHandle = std::unique_ptr<heif_image_handle, HeifImageHandleRelease>;

struct HeifImageRelease
{
    void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
using HeifImage = std::unique_ptr<heif_image, HeifImageRelease>;

struct HeifEncoderRelease
{
    void operator()(heif_encoder* encoder) const noexcept { heif_encoder_release(encoder); }
};
using HeifEncoder = std::unique_ptr<heif_encoder, HeifEncoderRelease>;

struct HeifEncodingOptionsFree
{
    void operator()(heif_encoding_options* options) const noexcept
    {
        heif_encoding_options_free(options);
    }
};
using HeifEncodingOptions = std::unique_ptr<heif_encoding_options, HeifEncodingOptionsFree>;

/// Initialises the library once for the whole process, before its first
/// use, and leaves it so until the process ends. Per-call pairs of
/// heif_init and heif_deinit would unregister the codecs whenever the count
/// falls to zero, under any other user of the library in the process.
void HoldHeifLibrary() noexcept;

/// The library's reason for an error, without the line end and full stop
/// some of its messages carry, for a sentence that adds its own.
std::string HeifErrorText(const heif_error& error);
