/*
 * Checks UpdateXmp, which rewrites the size and orientation properties already present in an
 * XmpData block and returns whether anything changed. Each case seeds three unrelated properties
 * plus a chosen subset of the five keys. It then checks the return value, that present keys hold
 * the expected text as xmpText, that absent keys stay absent, and that the unrelated properties
 * compare equal before and after.
 */
#include "metadata/UpdateXmp.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// Indexes into present, old and expected follow this order; the last key is orientation.
const char* const UpdatedKeys[] = {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength",
                                   "Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension",
                                   "Xmp.tiff.Orientation"};

// The type name is part of the text, so a change of type alone shows up as a difference.
std::map<std::string, std::string> Properties(const Exiv2::XmpData& xmpData)
{
    std::map<std::string, std::string> properties;
    for (const Exiv2::Xmpdatum& datum : xmpData)
        properties[datum.key()] = std::string(datum.typeName()) + " " + datum.toString();
    return properties;
}

TEST(UpdateXmp, PresentPropertiesGetTheNewSizeAndNothingIsAdded)
{
    struct Case
    {
        const char* name;
        bool present[5]; // in UpdatedKeys' order
        const char* old[5];
        // When true, a present orientation must become "1"; when false, it keeps its old value.
        bool upright;
        const char* expected[5]; // for the present ones
        // False only when every present value already equals its target: "already the target size"
        // (800, 600, 1 with upright) and "none".
        bool changed;
    };
    const Case cases[] = {
        {"all present, turned upright",
         {true, true, true, true, true},
         {"4000", "3000", "4000", "3000", "6"},
         true,
         {"800", "600", "800", "600", "1"},
         true},
        {"all present, orientation kept",
         {true, true, true, true, true},
         {"4000", "3000", "4000", "3000", "6"},
         false,
         {"800", "600", "800", "600", "6"},
         true},
        {"only the exif ones",
         {false, false, true, true, false},
         {"", "", "4000", "3000", ""},
         true,
         {"", "", "800", "600", ""},
         true},
        {"already the target size",
         {true, true, false, false, true},
         {"800", "600", "", "", "1"},
         true,
         {"800", "600", "", "", "1"},
         false},
        {"orientation only, upright",
         {false, false, false, false, true},
         {"", "", "", "", "8"},
         true,
         {"", "", "", "", "1"},
         true},
        {"none",
         {false, false, false, false, false},
         {"", "", "", "", ""},
         true,
         {"", "", "", "", ""},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Exiv2::XmpData xmpData;
        xmpData["Xmp.dc.creator"] = "Ann Example";
        xmpData["Xmp.dc.subject"] = "harbour";
        xmpData["Xmp.photoshop.Credit"] = "Example Agency";
        for (int i = 0; i < 5; ++i)
            if (c.present[i])
                xmpData[UpdatedKeys[i]] = c.old[i];
        // The updated keys are removed so that the later comparison covers only the unrelated
        // properties.
        std::map<std::string, std::string> others = Properties(xmpData);
        for (const char* key : UpdatedKeys)
            others.erase(key);

        EXPECT_EQ(UpdateXmp(xmpData, 800, 600, c.upright), c.changed);

        for (int i = 0; i < 5; ++i)
        {
            const auto entry = xmpData.findKey(Exiv2::XmpKey(UpdatedKeys[i]));
            // This ASSERT sits in the test body, so a mismatch ends the whole test, including the
            // remaining cases.
            ASSERT_EQ(entry != xmpData.end(), c.present[i]) << UpdatedKeys[i];
            if (c.present[i])
            {
                EXPECT_EQ(entry->toString(), c.expected[i]) << UpdatedKeys[i];
                // Numeric properties are expected as plain xmpText, not as a numeric XMP type.
                EXPECT_EQ(entry->typeId(), Exiv2::xmpText) << UpdatedKeys[i];
            }
        }
        std::map<std::string, std::string> after = Properties(xmpData);
        for (const char* key : UpdatedKeys)
            after.erase(key);
        EXPECT_EQ(after, others);
    }
}

} // namespace
