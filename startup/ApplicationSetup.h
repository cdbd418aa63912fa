#pragma once

class wxAppConsole;

/// What the application, the tests and the headless driver all need before
/// anything else: the identity the settings are stored under and the image
/// handlers in their registry order, and Exiv2's messages sent to the
/// toolkit's log instead of stderr.
/// The metadata library's XMP support is made ready here, with the lock its
/// threads share.
void SetUpApplication(wxAppConsole& app);

/// Undoes what SetUpApplication began that the toolkit does not: called
/// once, as a program that set itself up exits.
void TearDownApplication();
