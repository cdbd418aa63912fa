#pragma once

#include <vector>

/// The bytes of LittleCMS's own sRGB profile, made once per process, with a
/// fixed creation date: outputs depend only on their input and settings.
/// Empty when the library could not make it.
const std::vector<unsigned char>& SrgbProfile();
