// Splits arbitrary bytes into protocol fields. Beyond memory safety it checks
// that no field holds a NUL (a line ends at its first NUL), that fields
// needing no quotes come back unchanged after joining them with ':', and that
// every line reader, ids decoded, either gives values or fails with
// EWireFormatError (any other exception ends the run as a finding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "wire/AbridgedLine.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace {

using namespace merovix;

template <typename F>
void ReadOrRefuse(F&& read) {
  try {
    read();
  } catch (const EWireFormatError&) {
  }
}

void ReadWithEveryReader(std::string_view line) {
  const TWireFields f(line);
  ReadOrRefuse([&] { ParseSessionLine(f).Session.Id(); });
  ReadOrRefuse([&] { ParseErrorLine(f); });
  ReadOrRefuse([&] {
    const TLoginReplyLine r = ParseLoginReplyLine(f);
    r.User.Id();
    r.Group.Id();
  });
  ReadOrRefuse([&] { ParseFoldersLine(f).Group.Id(); });
  ReadOrRefuse([&] {
    const TFolderLine r = ParseFolderLine(f);
    r.Group.Id();
    r.Parent.Id();
    r.Folder.Id();
  });
  ReadOrRefuse([&] {
    const TDocumentLine r = ParseDocumentLine(f);
    r.ListedFolder.Id();
    r.Document.Id();
  });
  ReadOrRefuse([&] { ParseDataLine(f).Document.Id(); });
  ReadOrRefuse([&] { ParseLoginLine(f); });
  ReadOrRefuse([&] { ParseSyncFoldersRefreshLine(f).Folder.Id(); });
  ReadOrRefuse([&] { ParseSyncDocumentRefreshLine(f).Document.Id(); });
  ReadOrRefuse([&] { ParseSyncDocumentCreateLine(f).Target.Id(); });
  ReadOrRefuse([&] { ParseSyncDocumentRenameLine(f).Target.Id(); });
  ReadOrRefuse([&] { ParseSyncDocumentDeleteLine(f).Document.Id(); });
  ReadOrRefuse([&] { ParseSyncCommitLine(f).Document.Id(); });
  ReadOrRefuse([&] { ParseSyncDisconnectLine(f).Document.Id(); });
  ReadOrRefuse([&] { ParseSyncReadyLine(f).Document.Id(); });
  ReadOrRefuse([&] { ParseShutdownLine(f); });
  ReadOrRefuse([&] { ParseChatLine(f); });
  ReadOrRefuse([&] { ParseGroupNoticeLine(f); });
  ReadOrRefuse([&] { ParseDeltaLine(f); });
  ParseRelayLine(line);
  ParseSubscribeLine(line);
  ParseUnsubscribeLine(line);
  AbridgedLine(line);
}

bool NeedsNoQuotes(const std::string& field) {
  if (!field.empty() && field.front() == '"') return false;
  for (unsigned char c : field)
    if (c <= 32 || c == ':') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields = SplitFields(line);

  bool plain = true;
  for (const std::string& f : fields) {
    if (f.find('\0') != std::string::npos) std::abort();
    plain = plain && NeedsNoQuotes(f);
  }
  // A single empty field joins to the empty line, which holds no field.
  if (plain && !(fields.size() == 1 && fields[0].empty())) {
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) joined += ':';
      joined += fields[i];
    }
    if (SplitFields(joined) != fields) std::abort();
  }
  ReadWithEveryReader(line);
  return 0;
}
