#include "job/SaveHandler.h"

#include <gtest/gtest.h>

namespace
{

TEST(SaveHandler, JpegExtensionsInAnyCase)
{
    struct Case
    {
        const char* extension;
        bool jpeg;
    };
    const Case cases[] = {
        {"jpg", true},   {"JPG", true},  {"jpeg", true}, {"JpEg", true},  {"jpe", false},
        {"jfif", false}, {"tif", false}, {"", false},    {"jpgx", false}, {".jpg", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(IsJpegExtension(test.extension), test.jpeg) << test.extension;
}

TEST(SaveHandler, FormatExtensionNamesTheRegisteredHandlerForEverySpelling)
{
    struct Case
    {
        const char* output;
        const char* format;
    };
    const Case cases[] = {
        {"/out/photo.jpeg", "jpg"},  {"/out/PHOTO.JPEG", "jpg"}, {"/out/photo.JPG", "jpg"},
        {"/out/scan.tiff", "tif"},   {"/out/scan.TIF", "tif"},   {"/out/a.b.TIFF", "tif"},
        {"/out/picture.png", "png"}, {"/out/a.WebP", "webp"},    {"/out/a.avif", "avif"},
        {"/out/a.JXL", "jxl"},       {"/out/photo.heic", ""},    {"/out/picture.bmp", ""},
        {"/out/name", ""},           {"/out/dir.jpeg/name", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(FormatExtensionFor(test.output), test.format) << test.output;
}

} // namespace
