// data_exchange.cpp - member-to-control transfer: texts both ways, progress bars attached.
#include "platform/ui/data_exchange.h"

#include <algorithm>

#include "platform/ui/dialog.h"

namespace platform {

// Builds a DataExchange for the direction and hands it to the overridable ExchangeData, which
// walks the program's bindings; the result is true whatever the controls held.
bool Dialog::UpdateData(bool toMembers) {
  DataExchange dx(*this, toMembers);
  ExchangeData(dx);
  return true;
}

void DataExchange::Text(int controlId, std::string& member) {
  if (toMembers_) {
    // ControlText gives nothing for an unknown or static control id, so reading back leaves the
    // member unchanged instead of clearing it.
    if (auto text = dialog_.ControlText(controlId)) member = *text;
  } else {
    dialog_.SetControlText(controlId, member);
  }
}

void DataExchange::Control(int controlId, ProgressBar& bar) {
  bar.Attach(&dialog_, controlId);
  auto& bars = dialog_.progressBars_;
  // At most one entry per control id: exchanging again, in either direction, repoints the existing
  // entry at `bar` rather than adding a duplicate.
  auto it = std::find_if(bars.begin(), bars.end(), [&](auto& p) { return p.first == controlId; });
  if (it == bars.end()) {
    bars.push_back({controlId, &bar});
  } else {
    it->second = &bar;
  }
}

}  // namespace platform
