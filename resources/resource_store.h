// resource_store.h - the resource files (resources/*.res) built into the programs.
#pragma once

#include <string_view>

namespace platform {

// The text of resources/<name>.res as built in, or an empty view for an unknown name.
std::string_view EmbeddedResourceFile(std::string_view name);

}  // namespace platform
