// install_state.h - the installer's process-wide state and the way its messages reach the user.
//
// The install worker fills `baseoffset`, `document` and the two counters; the dialog's progress
// timer reads the counters without a lock (atomics, so a stale read only delays the bar). The
// engine itself is in manifest_reader.h (the package and its manifest), package_extractor.h (the
// walk over the entries) and folder_tree.h (folder chains and tree removal).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "installer/entry_action.h"
#include "installer/xml/xml_document.h"
#include "platform/fs/device_file.h"

namespace installer {

// One entry of class FILE once it has been handled, for a host tool's summary.
struct EntryOutcome {
  EntryAction action = EntryAction::kNotOurs;
  std::u16string path;  // the mapped FILE_PATH
  bool ok = false;
};

struct InstallState {
  std::u16string cardFolder;    // "Storage Card", written before the worker starts
  std::u16string packagePath;   // device path of the package "ZK", written before the worker starts
  std::string packageHostPath;  // host tools only: a package outside the device (else empty)
  std::atomic<int32_t> totalEntries{0};      // the manifest's TOTAL, top of the progress range
  std::atomic<int32_t> processedEntries{0};  // entries of class FILE handled so far
  std::atomic<int32_t> checkPermille{-1};    // the seal check's progress; -1 while none runs
  int32_t baseoffset = 0;                    // start of the data area: manifest length + 2017
  XmlDocument document;                      // the loaded manifest
  // Host tools only: told of each handled entry on the walk's thread (the device has no use).
  std::function<void(const EntryOutcome&)> onEntryHandled;
};

// Opens the package for reading: packagePath on the device, or packageHostPath when set.
platform::FsError OpenPackage(const InstallState& state, platform::DeviceFile* file);

// Shows `text` to the user in a modal OK box captioned with the program's name and returns when
// it is closed. Every message of the engine goes through here.
void ShowMessage(std::u16string_view text);

// Replaces where messages go (tests record them; an empty function restores the message box).
using MessageSink = std::function<void(std::u16string_view text)>;
void SetMessageSink(MessageSink sink);

}  // namespace installer
