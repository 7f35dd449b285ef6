// Commits: the live copy written to the shared folder without holding the
// server's loop up for long (CommitRun.h), one write of a document at a
// time. Commits asked for while one is on its way wait for it, and then
// most often find nothing left to write: a peer that commits in a loop
// slows only itself.
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "collab/StandInLine.h"
#include "protocol/LogText.h"
#include "protocol/MerovixServer.h"
#include "store/StoreError.h"
#include "wire/WireLines.h"

namespace merovix {

TSESServerSession* TMerovixServer::FindSession(const TGUID& sessionID) const {
  if (sessionID.IsNull()) return nullptr;
  for (const auto& [key, session] : sessions_)
    if (session->SessionID == sessionID) return session.get();
  return nullptr;
}

bool TMerovixServer::HoldForCommit(TSESServerSession& session, const TGUID& documentID, const std::string& what,
                                   std::function<void()> then) {
  TLiveDocument* live = FindLive(documentID);
  if (!live || !live->Committing || session.Disconnected() || !session.Connection().Connected()) return false;
  // The committer waits for its own commit only, not for one begun after it.
  if (!then && live->Committing->Committer != session.SessionID) return false;
  std::vector<TGUID>& waiting = live->Committing->Waiting;
  if (std::find(waiting.begin(), waiting.end(), session.SessionID) == waiting.end())
    waiting.push_back(session.SessionID);
  Hold(session, kCommitWaitMs,
       {what, [this, &session, documentID, what, then = std::move(then)] {
          if (!HoldForCommit(session, documentID, what, then) && then) then();
        }});
  return true;
}

void TMerovixServer::Commit(TSESServerSession& session, const TGUID& documentID, const std::string& overwriteVersion) {
  TLiveDocument* live = FindLive(documentID);
  if (!live) {
    Log.Info(Who(session) + ": commit of a document nobody opened ignored.");
    return;
  }
  if (live->Committing) {
    // One write of a document at a time: this one follows the one on its way.
    if (!HoldForCommit(session, documentID, "Committing",
                       [this, &session, documentID, overwriteVersion] { Commit(session, documentID, overwriteVersion); }))
      live->CommitAgain = true;  // nobody is left to wait: written once more afterwards
    return;
  }
  // Writes of one document are spaced out by what the last one took, so
  // that a peer committing in a loop keeps the disk busy only a fraction of
  // the time; the committer's own lines wait meanwhile, nobody else's.
  if (const int64_t wait = live->NextWriteMs - transport_.NowMs(); wait > 0) {
    Hold(session, static_cast<int>(wait),
         {"Committing", [this, &session, documentID, overwriteVersion] { Commit(session, documentID, overwriteVersion); }});
    return;
  }
  StartCommit(&session, *live, documentID, overwriteVersion);
}

void TMerovixServer::StartCommit(TSESServerSession* session, TLiveDocument& live, const TGUID& documentID,
                                 const std::string& overwriteVersion) {
  auto owned = std::make_unique<TCommitRun>();
  TCommitRun& run = *owned;
  run.Committer = session ? session->SessionID : NullGUID;
  run.OverwriteVersion = overwriteVersion;
  run.EditsAtStart = live.Edits;
  live.Committing = std::move(owned);
  // Commits that follow each other with nothing changed in between write
  // once, unless the file changed on disk since (the write then finds out
  // how: it is refused, or written again when it was deleted). Telling may
  // mean reading the whole file, so it is done off the loop too.
  if (live.Written && !live.Changed && overwriteVersion.empty()) {
    run.Stage = TCommitRun::EStage::Checking;
    std::shared_ptr<TDiskCheck> check = fileSystem_.PrepareDiskCheck(documentID);
    auto unchanged = std::make_shared<bool>(false);
    run.Step = transport_.RunElsewhere([check, unchanged] { *unchanged = check->Run(); },
                                       [this, documentID, unchanged](std::exception_ptr failure) {
                                         Contained(nullptr, "Committing", [&] {
                                           TLiveDocument* checked = FindLive(documentID);
                                           if (!checked || !checked->Committing) return;
                                           if (!failure && *unchanged) {
                                             if (Log.Enabled(TLogLevel::Traffic))
                                               Log.Traffic("commit of " + GUIDToString(documentID) +
                                                           ": nothing changed since it was written.");
                                             // The committer hears it is done all the same.
                                             if (TSESServerSession* committer =
                                                     FindSession(checked->Committing->Committer))
                                               Send(*committer, CommittedLine(committer->SessionID, documentID));
                                             EndCommit(*checked, documentID);
                                             return;
                                           }
                                           TCommitRun& again = *checked->Committing;
                                           again.Stage = TCommitRun::EStage::Gathering;
                                           again.Gather = std::make_unique<TCommitGather>(
                                               checked->Manager, checked->Breaks, checked->StandIn);
                                           CommitStep(documentID);
                                         });
                                       });
  } else {
    run.Gather = std::make_unique<TCommitGather>(live.Manager, live.Breaks, live.StandIn);
    ScheduleCommitStep(documentID);
  }
  if (session) HoldForCommit(*session, documentID, "Committing", nullptr);
}

void TMerovixServer::ScheduleCommitStep(const TGUID& documentID) {
  TLiveDocument* live = FindLive(documentID);
  if (!live || !live->Committing) return;
  live->Committing->Step = transport_.Schedule(0, [this, documentID] { CommitStep(documentID); });
}

void TMerovixServer::CommitStep(const TGUID& documentID) {
  TLiveDocument* live = FindLive(documentID);
  if (!live || !live->Committing || !live->Committing->Gather) return;
  try {
    if (!live->Committing->Gather->Step(kLoadLinesPerStep, kLoadBytesPerStep)) {
      ScheduleCommitStep(documentID);
      return;
    }
    StartCommitWrite(*live, documentID);
  } catch (...) {
    CommitWritten(documentID, std::current_exception());
  }
}

void TMerovixServer::StartCommitWrite(TLiveDocument& live, const TGUID& documentID) {
  TCommitRun& run = *live.Committing;
  run.Stage = TCommitRun::EStage::Writing;
  run.LinesWritten = run.Gather->Lines.size();
  run.Write = fileSystem_.PrepareDocumentWrite(documentID, std::exchange(run.Gather->Lines, {}),
                                               std::exchange(run.Gather->Breaks, {}), run.OverwriteVersion);
  run.WorkEnd = std::make_shared<TWorkEnd>();
  run.Step = transport_.RunElsewhere(
      [write = run.Write, end = run.WorkEnd] {
        try {
          write->Run();
        } catch (...) {
          end->Set(std::current_exception());
          throw;
        }
        end->Set(nullptr);
      },
      [this, documentID](std::exception_ptr failure) { CommitWritten(documentID, failure); });
}

void TMerovixServer::CommitWritten(const TGUID& documentID, std::exception_ptr failure) {
  TLiveDocument* live = FindLive(documentID);
  if (!live || !live->Committing) return;
  TCommitRun& run = *live->Committing;
  run.Step.Cancel();
  TSESServerSession* session = FindSession(run.Committer);
  const std::string who = session ? Who(*session) : std::string("the server");
  const std::string name = Quoted(fileSystem_.DocumentName(documentID));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.Started);
  live->NextWriteMs = transport_.NowMs() + kWriteSpacing * static_cast<int64_t>(took.count());
  std::string refusal, refusedVersion, error;
  try {
    if (failure) std::rethrow_exception(failure);
    if (run.Write) run.Write->Finish();
  } catch (const EChangedOnDisk& e) {
    refusal = e.what();
    refusedVersion = e.Version;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "an unknown error";
  }
  if (refusal.empty() && error.empty()) {
    if (run.Gather) live->Breaks.WrittenLines(run.Gather->Learnt);
    // Changes taken while the lines were gathered may be missing from the file.
    if (live->Edits == run.EditsAtStart) live->Changed = false;
    live->Written = true;
    Log.Info(who + ": committed " + name + " (" + LineCount(run.LinesWritten) + ")" +
             (run.OverwriteVersion.empty() ? "." : ", over the changes made on disk."));
    if (session) {
      Send(*session, CommittedLine(session->SessionID, documentID));
      AnnounceCommitted(*session, documentID);
    }
  }
  EndCommit(*live, documentID);
  if (!refusal.empty()) {
    // Nothing is written over the sharer's own edits; the peer is told,
    // and may overwrite exactly the version it was told of.
    Log.Info(who + ": commit of " + name + " refused: " + refusal);
    if (session) {
      Send(*session, ChangedOnDiskLine(refusal, documentID, refusedVersion));
      CallDocumentHook(OnChangedOnDisk, *session, documentID);
    }
  } else if (!error.empty()) {
    Log.Error(who + ": commit of " + name + " failed: " + error);
    if (session) Send(*session, ErrorLine(kw::Commit, "Commit failed: " + error));
  }
}

void TMerovixServer::EndCommit(TLiveDocument& live, const TGUID& documentID) {
  const std::vector<TGUID> waiting = std::move(live.Committing->Waiting);
  live.Committing.reset();
  if (std::exchange(live.CommitAgain, false)) StartCommit(nullptr, live, documentID, std::string());
  for (const TGUID& id : waiting) {
    if (TSESServerSession* session = FindSession(id)) {
      session->EndPause();
      Pump(*session);
    }
  }
}

void TMerovixServer::SettleCommit(const TGUID& documentID) {
  TLiveDocument* live = FindLive(documentID);
  if (!live || !live->Committing) return;
  live->CommitAgain = false;
  TCommitRun& run = *live->Committing;
  if (run.Stage == TCommitRun::EStage::Writing && run.WorkEnd) {
    CommitWritten(documentID, run.WorkEnd->Wait());
    return;
  }
  EndCommit(*live, documentID);
}

size_t TMerovixServer::CommitDocument(const TGUID& documentID, const std::string& overwriteVersion) {
  SettleCommit(documentID);
  TLiveDocument* live = FindLive(documentID);
  if (!live) return 0;
  const std::vector<std::string> lines = LinesToWrite(live->Manager, live->StandIn);
  const std::vector<ELineBreak> breaks = live->Breaks.BreaksToWrite(live->Manager, lines.size());
  fileSystem_.SaveDocumentLines(documentID, lines, breaks, overwriteVersion);
  live->Breaks.Written(live->Manager, breaks);
  live->Changed = false;
  live->Written = true;
  return lines.size();
}

}  // namespace merovix
