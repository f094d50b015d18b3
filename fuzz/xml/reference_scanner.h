// reference_scanner.h - the node scanner written the slow, literal way: one character at a
// time, every state and the last-two-characters memory kept explicitly. The fuzz target checks
// the real scanner (with its fast paths) against it.
#pragma once

#include "installer/xml/markup_node.h"

namespace fuzzing {

installer::NodeKind ReferenceScanNode(installer::ScanToken& token, installer::MarkupNode& node);

}  // namespace fuzzing
