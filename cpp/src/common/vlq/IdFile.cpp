#include "IdFile.h"

#include <sys/stat.h>

#include <fstream>

#include "String.h"
#include "UUID_Generator.h"

namespace {

const size_t kMinIdLength = 36;

} // namespace

IdFile::IdFile(const std::filesystem::path& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return;
    }
    in.seekg(0, std::ios::end);
    valid = in.tellg() > 0;
    if (!valid) {
        return;
    }
    in.seekg(0, std::ios::beg);
    in >> id;
    // validUUID strips braces from what it is given; the id keeps them.
    VLQ::String<char> probe(id);
    if (id.size() < kMinIdLength || !UUID_Generator::validUUID(probe)) {
        id.clear();
        valid = false;
    }
}
