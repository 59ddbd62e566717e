#pragma once
// The parameter file (*.Par): the settings tab's fields in sections "Net", "PORT1" and "PORT2".
#include "settings/settings_fields.h"

#include <string>
#include <string_view>

namespace tolvane {

// Writes the 41 values as the INI write routines write them, keeping everything else the file
// held, and replaces the file once: a failing or interrupted save leaves the old file as it was,
// never some keys new and others old. Texts go as the fields hold them. A value the file cannot
// take throws a Failure (FileFailed) before anything is written.
void SaveParameterFile(const std::string &path, const SettingsFields &f);

// Reads every saved value except the command counts, each straight into its field, with a
// default for anything missing or blank. A list position the list does not have selects
// nothing (-1). A DHCP value that is not a number, True or False throws a Failure (InvalidInput)
// (from link/module_params.h); the fields read before it keep their new values. The delay
// times, the version, UDP_RemoteIP and the command counts are never changed.
// The file is read once; a missing or unreadable file loads every default.
void LoadParameterFile(const std::string &path, SettingsFields &f);

// The same load from the file's bytes already in memory.
void LoadParameterText(std::string_view bytes, SettingsFields &f);

} // namespace tolvane
