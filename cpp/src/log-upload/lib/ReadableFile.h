#pragma once
// checkReadableFile: whether a path can be used as an input file (links
// followed): none when it can, else why not: the system's text for a path
// that cannot be reached, "not a regular file", "larger than N bytes" (over
// the given limit), "empty" or "cannot be opened for reading". The file is
// opened once, without waiting (InputFile), and judged on that descriptor.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "InputFile.h"

std::optional<std::string> checkReadableFile(const std::filesystem::path& path,
                                             uint64_t maxBytes = InputFile::kNoLimit);
// The same for a file already opened.
std::optional<std::string> checkReadableFile(const InputFile& file);
