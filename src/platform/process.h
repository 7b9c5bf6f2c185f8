#pragma once

#include <filesystem>

namespace velquor {

// The folder of the running executable: the web client's files lie beside it.
std::filesystem::path ExecutableFolder();

}  // namespace velquor
