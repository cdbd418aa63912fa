#pragma once

#include <lcms2.h>

#include <memory>
#include <type_traits>

/// LittleCMS's profile and transform handles, each freed by the library's
/// own function when its owner goes.
struct LittleCmsProfileCloser
{
    void operator()(void* profile) const noexcept { cmsCloseProfile(profile); }
};
using LittleCmsProfile =
    std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, LittleCmsProfileCloser>;

struct LittleCmsTransformDeleter
{
    void operator()(void* transform) const noexcept { cmsDeleteTransform(transform); }
};
using LittleCmsTransform =
    std::unique_ptr<std::remove_pointer_t<cmsHTRANSFORM>, LittleCmsTransformDeleter>;

/// Routes the library's error messages into the toolkit's log (verbose, under
/// the libraries' component) instead of nowhere; called before any handle is
/// made, the first call sets the handler for the whole process.
void RouteLittleCmsMessages() noexcept;
