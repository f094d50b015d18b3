// data_exchange.h - member-to-control transfer (Dialog::UpdateData).
#pragma once

#include <string>

namespace platform {

class Dialog;
class ProgressBar;

// Passed to Dialog::ExchangeData. In the direction members → controls it sets each bound
// control's text from its member; in the other direction it reads the controls back into the
// members. Progress bars are attached to their control either way.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool toMembers) : dialog_(dialog), toMembers_(toMembers) {}
  bool ToMembers() const { return toMembers_; }

  void Text(int controlId, std::string& member);  // edit boxes and labels, UTF-8
  void Control(int controlId, ProgressBar& bar);

 private:
  Dialog& dialog_;
  bool toMembers_;
};

}  // namespace platform
