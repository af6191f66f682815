#include "IdFile.h"

#include <optional>
#include <sstream>

#include "InputFile.h"
#include "String.h"
#include "UUID_Generator.h"

namespace {

const size_t kMinIdLength = 36;

} // namespace

IdFile::IdFile(const std::filesystem::path& path)
{
    InputFile file(path, kMaxSize);
    const std::optional<std::string> content = file.read();
    valid = content && !content->empty();
    if (!valid) {
        return;
    }
    std::istringstream(*content) >> id;
    // validUUID strips braces from what it is given; the id keeps them.
    VLQ::String<char> probe(id);
    if (id.size() < kMinIdLength || !UUID_Generator::validUUID(probe)) {
        id.clear();
        valid = false;
    }
}
