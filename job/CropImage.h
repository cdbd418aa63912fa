#pragma once

#include <wx/image.h>

/// Copies the part of from that starts at left x top and is as large as to
/// (which already has its size) into to, its alpha plane too when from has
/// one. The part lies wholly inside from.
void CropImage(const wxImage& from, int left, int top, wxImage& to);
