// reference_parser.h - the element-building parse written the literal way: every end tag looks
// at each open element in turn, records live in one plain vector. The fuzz target checks the
// reader's records and result text against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/xml/element_record.h"

namespace fuzzing {

struct ReferenceParse {
  std::vector<installer::ElementRecord> records;  // position 0 is the document record
  std::u16string result;                          // without any load message
};

ReferenceParse ReferenceParseDocument(std::u16string_view text);

}  // namespace fuzzing
