#pragma once

#include <wx/string.h>

/// The application's name and version (from Identity.h), for the About
/// dialog and the captions of the window's message boxes.
extern const wxString AppTitle;
extern const wxString AppVersion;
/// The name the window and the About box ask for the program's icon by.
extern const wxString IconPictureName;

/// Modal error box with an OK button, captioned with the application's title.
void ShowError(const wxString& message);

/// Modal Yes/No question with No as the default; true only for Yes.
bool AskYesNo(const wxString& question);

/// Decimal text of n, without grouping.
wxString IntToString(int n);
