#pragma once

/// What the block loop asks of the decoder of its source and tells the
/// encoder of its target, when those work beside it: the top of a picture
/// is resampled while its bottom is still being decoded, and the top of the
/// result encoded while its bottom is still being computed.
class BlockPipeline
{
public:
    virtual ~BlockPipeline() = default;

    /// Waits until source rows [0, rows) are final; false when they never
    /// will be (the decoder failed or was stopped).
    virtual bool WaitForSourceRows(int rows) = 0;
    /// The source rows above row are read no more: their room may be reused.
    virtual void ReleaseSourceRows(int row) = 0;
    /// Target rows [0, rows) hold their final pixels.
    virtual void PublishTargetRows(int rows) = 0;
};
