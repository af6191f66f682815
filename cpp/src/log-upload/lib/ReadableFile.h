#pragma once
// checkReadableFile: whether a path can be used as an input file (links
// followed): none when it can, else why not: the system's text for a status
// or size error, "not a regular file", "empty" or "cannot be opened for
// reading".
#include <filesystem>
#include <optional>
#include <string>

std::optional<std::string> checkReadableFile(const std::filesystem::path& path);
