#pragma once

#include <optional>
#include <string>

#include "app/app_state.h"
#include "os/file_access.h"

inline const char* const SettingsFileName = "tarvik.prf";

// The value of `key` in the bytes of a settings file, or nothing when no key line
// before the first group gives one. Keys match without regard to the case of A-Z.
std::optional<Text> findSettingsValue(const std::string& fileBytes, const Text& key);

// The exact bytes that saveSettings writes.
std::string formatSettings(const Text& gamePath, const Text& trackPath);

// Sets gamePath and trackPath from the settings file; a missing key reads as NoneMarker.
void loadSettings(AppState& app, const std::string& path = SettingsFileName);

// Writes the two lines in their fixed form: beside the file and then over it, or, in a
// folder that takes no new files, into the existing file where it is. A file that cannot
// be written (read-only, held by another program) is left as it was. True when written;
// the window reports nothing either way.
bool saveSettings(const AppState& app, const std::string& path = SettingsFileName,
                  const os::FileSystem& files = os::systemFiles());
