#pragma once

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>

/// libjxl's decoder, encoder and thread pool, each freed by the library's
/// own function when its owner goes.
struct JxlDecoderDeleter
{
    void operator()(JxlDecoder* decoder) const noexcept { JxlDecoderDestroy(decoder); }
};
using JxlDecoderHandle = std::unique_ptr<JxlDecoder, JxlDecoderDeleter>;

struct JxlEncoderDeleter
{
    void operator()(JxlEncoder* encoder) const noexcept { JxlEncoderDestroy(encoder); }
};
using JxlEncoderHandle = std::unique_ptr<JxlEncoder, JxlEncoderDeleter>;

struct JxlRunnerDeleter
{
    void operator()(void* runner) const noexcept { JxlThreadParallelRunnerDestroy(runner); }
};
using JxlRunnerHandle = std::unique_ptr<void, JxlRunnerDeleter>;
