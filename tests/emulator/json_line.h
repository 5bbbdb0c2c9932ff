// A strict reader for the emulator's JSON lines: one flat object whose values
// are strings, numbers, true, false or null. Enough to prove a line is valid
// JSON and to read its fields back.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace nivora::emulator {

// Field name to value: strings decoded (escapes resolved, as UTF-8), other values as written.
using JsonFields = std::map<std::string, std::string>;

// The fields of the line, or nothing when it is not one valid flat JSON object.
std::optional<JsonFields> ParseJsonLine(const std::string& line);

}  // namespace nivora::emulator
