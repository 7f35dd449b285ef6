// Opening documents: the live copy is made once, from the file, a batch of
// lines at a time; every request gets the before-send hook, the document's
// subscription and the body, written a slice at a time at the pace the peer
// reads, then the pause. Large documents thus never hold up the others.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "collab/FreshLineID.h"
#include "collab/StandInLine.h"
#include "protocol/LogText.h"
#include "protocol/MerovixServer.h"
#include "store/StoreError.h"
#include "wire/AbridgedLine.h"
#include "wire/WireLines.h"

namespace merovix {

namespace {
// The live copies of all documents would take more than they may.
class ENoRoomForDocument : public EDocumentTooLarge {
 public:
  using EDocumentTooLarge::EDocumentTooLarge;
};
}  // namespace

void TMerovixServer::DocumentRequest(TSESServerSession& session, const TIdField& document) {
  const TGUID documentID = document.Id();
  // Later requests get the live copy, with every delta applied; the file is read once.
  if (TLiveDocument* live = FindLive(documentID)) {
    ServeDocument(session, document, *live);
    return;
  }
  if (!loads_.count(documentID) && !StartLoad(session, documentID)) return;
  loads_.at(documentID)->Waiting.emplace_back(&session, document);
  session.AwaitDocument(true);
  bool done;
  try {
    done = LoadStep(documentID);
  } catch (const EStoreError& e) {
    FailLoad(documentID, e);
    return;
  } catch (...) {
    DropLoad(documentID);
    throw;  // this line's failure
  }
  if (!done) {
    ScheduleLoadStep(documentID);
    return;
  }
  // Made at once: served here, so that what fails is this line's failure.
  TLiveDocument& live = FinishLoad(documentID, &session);
  session.AwaitDocument(false);
  ServeDocument(session, document, live);
}

bool TMerovixServer::StartLoad(TSESServerSession& session, const TGUID& documentID) {
  auto load = std::make_unique<TDocumentLoad>();
  try {
    load->Reader = fileSystem_.ReadDocumentLines(documentID, MaxDocumentSize);
  } catch (const EDocumentTooLarge& e) {
    Log.Info(Who(session) + ": refused to open " + Quoted(fileSystem_.DocumentName(documentID)) + ": " + e.what() +
             ".");
    Send(session, ErrorLine(DocumentEventName(documentID), kErrDocumentTooLarge));
    return false;
  } catch (const EStoreError& e) {
    // Not opened now (descriptors short, no permission, a link, FIFO or
    // device): the document keeps its id, the peer is told, not left waiting,
    // and may ask again.
    Log.Error(Who(session) + ": opening " + Quoted(fileSystem_.DocumentName(documentID)) + " failed: " + e.what());
    Send(session, ErrorLine(DocumentEventName(documentID), std::string(kErrCannotOpen) + e.what()));
    return false;
  }
  load->Document = std::make_unique<TLiveDocument>();
  load->Document->Manager.DocumentID = documentID;
  load->Document->EventName = DocumentEventName(documentID);
  loads_.emplace(documentID, std::move(load));
  return true;
}

// First the file is read, a piece at a time; then its lines are added a
// batch at a time, each free with a fresh id, as LoadFromStrings adds them.
// True once every line is in.
bool TMerovixServer::LoadStep(const TGUID& documentID) {
  TDocumentLoad& load = *loads_.at(documentID);
  if (load.Reader) {
    const size_t before = load.Lines.size();
    const bool read = load.Reader->Read(load.Lines, kLoadBytesPerStep);
    if (load.Lines.size() > MaxDocumentLines())
      throw EDocumentTooLarge("it has more than " + LineCount(MaxDocumentLines()));
    for (size_t i = before; i < load.Lines.size(); ++i) load.Cost += load.Lines[i].size() + kLiveBytesPerLine;
    if (const size_t live = LiveSize(); live > MaxLiveSize)
      throw ENoRoomForDocument("the open documents would take " + std::to_string(live) + " bytes (at most " +
                               std::to_string(MaxLiveSize) + ")");
    if (!read) return false;
    load.Breaks = load.Reader->TakeBreaks();
    load.Document->Breaks.Start(load.Breaks);
    load.Reader.reset();
    load.Document->Manager.ReserveLines(static_cast<int>(load.Lines.size()));
  }
  TLiveManager& document = load.Document->Manager;
  for (size_t bytes = 0, added = 0;
       load.Next < load.Lines.size() && added < kLoadLinesPerStep && bytes < kLoadBytesPerStep; ++added) {
    const size_t index = load.Next++;
    std::string& line = load.Lines[index];
    bytes += line.size();
    const TGUID id = FreshLineID();
    document.ApplyInsert(id, NullGUID, load.Last, line);
    load.Document->Breaks.Loaded(id, index, load.Breaks);
    load.Last = id;
    std::string().swap(line);  // in the document now
  }
  return load.Next == load.Lines.size();
}

void TMerovixServer::ScheduleLoadStep(const TGUID& documentID) {
  loads_.at(documentID)->Step = transport_.Schedule(0, [this, documentID] {
    Contained(nullptr, "Loading a document", [&] {
      bool done;
      try {
        done = LoadStep(documentID);
      } catch (const std::exception& e) {
        FailLoad(documentID, e);
        return;
      } catch (...) {
        DropLoad(documentID);
        throw;
      }
      if (done)
        FinishLoad(documentID, nullptr);
      else
        ScheduleLoadStep(documentID);
    });
  });
}

// The document cannot be made live: whoever waited for it is told why.
void TMerovixServer::FailLoad(const TGUID& documentID, const std::exception& failure) {
  auto it = loads_.find(documentID);
  if (it == loads_.end()) return;
  const bool tooLarge = dynamic_cast<const EDocumentTooLarge*>(&failure) != nullptr;
  const bool noRoom = dynamic_cast<const ENoRoomForDocument*>(&failure) != nullptr;
  const bool notText = dynamic_cast<const ENotText*>(&failure) != nullptr;
  const bool storeError = dynamic_cast<const EStoreError*>(&failure) != nullptr;
  const std::string name = Quoted(fileSystem_.DocumentName(documentID));
  for (auto& [session, document] : it->second->Waiting) {
    if (tooLarge) {
      Log.Info(Who(*session) + ": refused to open " + name + ": " + failure.what() + ".");
      Send(*session, ErrorLine(DocumentEventName(documentID), noRoom ? kErrNoRoomForDocument : kErrDocumentTooLarge));
    } else if (notText) {
      Log.Info(Who(*session) + ": refused to open " + name + ": " + failure.what());
      Send(*session, ErrorLine(DocumentEventName(documentID), failure.what()));
    } else {
      Log.Error(Who(*session) + ": opening " + name + " failed: " + failure.what());
      // The store's messages are meant for users; other failures are told without their detail.
      Send(*session, ErrorLine(DocumentEventName(documentID),
                               std::string(kErrCannotOpen) + (storeError ? failure.what() : "it could not be read.")));
    }
  }
  DropLoad(documentID);
}

TMerovixServer::TLiveDocument& TMerovixServer::FinishLoad(const TGUID& documentID, TSESServerSession* requester) {
  auto it = loads_.find(documentID);
  std::unique_ptr<TDocumentLoad> load = std::move(it->second);
  loads_.erase(it);
  const size_t lines = load->Lines.size();
  TLiveDocument& live = *liveDocuments_.emplace(documentID, std::move(load->Document)).first->second;
  live.StandIn = AddStandInLine(live.Manager);
  openDocuments_.push_back(GUIDToString(documentID));
  managers_.push_back(&live.Manager);
  const std::string loaded =
      "loaded " + Quoted(fileSystem_.DocumentName(documentID)) + " (" + LineCount(lines) + ").";
  if (requester) {
    Log.Info(Who(*requester) + ": " + loaded);
  } else if (!load->Waiting.empty()) {
    Log.Info(Who(*load->Waiting.front().first) + ": " + loaded);
  }
  for (auto& [session, document] : load->Waiting) {
    if (session == requester) continue;
    session->AwaitDocument(false);
    TSESServerSession* waiting = session;
    const TIdField field = document;
    Contained(waiting, "Sending a document", [&] { ServeDocument(*waiting, field, live); });
    // Its lines held back meanwhile go on (behind its body).
    Pump(*waiting);
  }
  return live;
}

// Making the live copy failed: those who waited for it go on without it.
void TMerovixServer::DropLoad(const TGUID& documentID) {
  auto it = loads_.find(documentID);
  if (it == loads_.end()) return;
  std::unique_ptr<TDocumentLoad> load = std::move(it->second);
  loads_.erase(it);
  load->Step.Cancel();
  for (auto& [session, document] : load->Waiting) {
    session->AwaitDocument(false);
    Pump(*session);
  }
}

// The session leaves before its document is ready: it waits no more.
void TMerovixServer::StopAwaiting(TSESServerSession& session) {
  for (auto& [id, load] : loads_)
    std::erase_if(load->Waiting, [&](const auto& waiting) { return waiting.first == &session; });
  session.AwaitDocument(false);
}

void TMerovixServer::ServeDocument(TSESServerSession& session, const TIdField& document, TLiveDocument& live) {
  const TGUID documentID = document.Id();
  CallDocumentHook(OnBeforeDocumentSend, session, documentID);
  session.Subscribe(events_, DocumentEventName(documentID), kPeerFlags);
  Log.Info(Who(session) + ": opened " + Quoted(fileSystem_.DocumentName(documentID)) + ".");
  SendBody(session, document, live);
}

void TMerovixServer::SendBody(TSESServerSession& session, const TIdField& document, TLiveDocument& live) {
  const TGUID documentID = document.Id();
  std::string line = DataLineStart(session.SessionID, document);
  auto body = std::make_unique<TSnapshotStream>(live.Manager, session.SessionID);
  // The referee counts from here what the peer is told after its snapshot.
  live.Referee.SnapshotSent(session.SessionID);
  if (body->Next(line, kBodySliceBytes)) {
    // A body that fits one slice goes out at once, as one line.
    Send(session, line);
    PauseAfterBody(session, documentID);
    return;
  }
  if (Log.Enabled(TLogLevel::Traffic)) Log.Traffic(Who(session) + " > " + AbridgedLine(line) + "... (in slices)");
  session.Connection().Send(line);
  session.StartBody(std::move(body), documentID);
  ScheduleBodyStep(session, 0);
}

void TMerovixServer::ScheduleBodyStep(TSESServerSession& session, int delayMs) {
  TSESServerSession* target = &session;
  session.ScheduleBodyStep(transport_.Schedule(delayMs, [this, target] {
    Contained(target, "Sending a document", [&] { ContinueBody(*target); });
  }));
}

void TMerovixServer::ContinueBody(TSESServerSession& session) {
  TSnapshotStream* body = session.Body();
  if (!body) return;
  TConnection& connection = session.Connection();
  if (session.Disconnected() || !connection.Connected()) {
    AbandonBody(session);
    Pump(session);
    return;
  }
  // At the reader's pace: the body never piles up in the transport's queue.
  if (connection.QueuedBytes() > kBodyAheadBytes) {
    constexpr int kLongestWaitMs = 64;
    session.BodyWaitMs = session.BodyWaitMs == 0 ? 1 : std::min(2 * session.BodyWaitMs, kLongestWaitMs);
    ScheduleBodyStep(session, session.BodyWaitMs);
    return;
  }
  session.BodyWaitMs = 0;
  std::string slice;
  const bool done = body->Next(slice, kBodySliceBytes);
  if (done) slice += kLineEnd;
  connection.Send(slice);
  if (!done) {
    ScheduleBodyStep(session, 0);
    return;
  }
  const TGUID documentID = session.BodyDocument();
  if (Log.Enabled(TLogLevel::Traffic))
    Log.Traffic(Who(session) + ": the body of " + GUIDToString(documentID) + " is written.");
  session.EndBody();
  Flush(session);  // the relay lines held back behind the body
  PauseAfterBody(session, documentID);
}

void TMerovixServer::AbandonBody(TSESServerSession& session) {
  const TGUID documentID = session.BodyDocument();
  session.EndBody();
  PauseAfterBody(session, documentID);
}

void TMerovixServer::PauseAfterBody(TSESServerSession& session, const TGUID& documentID) {
  Hold(session, kDocumentPauseMs,
       {"The after-send hook", [this, &session, documentID] {
          CallDocumentHook(OnAfterDocumentSend, session, documentID);
        }});
}

}  // namespace merovix
