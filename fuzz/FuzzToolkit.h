#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Starts the toolkit's base library once for a fuzz target and silences its
/// log, so that the handlers' messages neither flood the fuzzer's output nor
/// slow it down. The handlers are still called with verbose false.
void StartToolkitForFuzzing();

/// Inputs declaring more pixels than this are passed over by the image
/// targets: a few hundred bytes can declare megapixels, and their decoding
/// (a tenth of a second and up under the sanitizers) would take over the
/// run. Large pictures have tests of their own.
constexpr unsigned long long kMaxFuzzedPixels = 1ull << 18;

/// A check of one input: empty when the code under test behaved.
using FuzzCheck = std::string (*)(const std::uint8_t* data, std::size_t size, bool verbose);

/// What every target does with one input: ends the run with check's
/// message when it fails. The image targets pass declaredPixels, and an
/// input declaring more than kMaxFuzzedPixels is passed over (-1).
int FuzzOneInput(FuzzCheck check, const std::uint8_t* data, std::size_t size,
                 unsigned long long declaredPixels = 0);
