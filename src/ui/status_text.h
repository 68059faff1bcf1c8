#pragma once

#include "app/app_state.h"

// The part of a path that names the file: after the last backslash or slash, up to the
// first double quote after it. A leading double quote is passed over.
Text filePart(const Text& path);

// What TrackLabel shows for a track path: its file part, or "no track" for the marker.
Text trackLabelText(const Text& trackPath);

// The six lines of the help message, each ending in LineBreak.
Text helpText(const Text& websiteAddress, const Text& creditLine);
