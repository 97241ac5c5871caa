#pragma once
// A small reader for INI files (KVT.INI beside the host program) with the semantics of the
// profile-string call: section and key names match case-insensitively, the value is the text
// after "=" without surrounding blanks (and without one pair of enclosing quotes).
#include <cstddef>
#include <optional>
#include <string>

namespace tarvox {

std::optional<std::string> iniValue(const std::string& path, const std::string& section, const std::string& key);

// The value, or `fallback` when the file, section or key is missing; at most maxChars characters.
std::string profileString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback, size_t maxChars);

// The directory of the host program's executable file, with a trailing "/".
std::string hostProgramDir();
// KVT.INI in that directory.
std::string kvtIniPath();

}  // namespace tarvox
