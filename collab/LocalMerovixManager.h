#pragma once
// The in-memory document manager that implements every operation.
#include <memory>
#include <string>
#include <vector>

#include "collab/LineIndex.h"
#include "collab/MerovixManager.h"

namespace merovix {

class TLocalMerovixManager : public TMerovixManager {
 public:
  TLocalMerovixManager() = default;
  ~TLocalMerovixManager() override;

  std::string GetText(int Index) const override;
  void PutText(int Index, const std::string& Text) override;
  std::unique_ptr<TMerovixManager> Create() const override;
  int Count() const override;
  bool LineIDAt(int Index, TGUID& ID) const override;
  int IndexOfLine(const TGUID& ID) const override;
  TMerovixLineLock* FindLock(const TGUID& ID) const override;
  TMerovixLineLock* LockAt(int Index) override;
  TMerovixLineLock* InsertLine(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                               const std::string& Text) override;
  void AddLine(const TGUID& OwnerID, const TGUID& AfterID, const std::string& Text) override;
  void DeleteLineAt(int Index) override;
  void DeleteLine(const TGUID& ID) override;
  void Lock(const TGUID& ID, const TGUID& OwnerID) override;
  void Unlock(const TGUID& ID) override;
  void Annotate(const TGUID& ID, const std::string& Note) override;
  void RemoveNote(const TGUID& ID, const std::string& Note) override;
  void Highlight(const TGUID& ID, const std::string& Note) override;
  void RemoveHighlight(const TGUID& ID) override;
  TMerovixLineLock* ApplyInsert(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                                const std::string& Text) override;
  void ApplyDelete(const TGUID& ID) override;
  TMerovixLineLock* ApplyUpdate(const TGUID& ID, const TGUID& OwnerID, TMerovixLockType State,
                                const std::string& Text, const std::string& Note) override;
  void ApplySnapshotLine(const TGUID& ID, const TGUID& OwnerID, int Index, TMerovixLockType State,
                         const std::string& Text, const std::string& Note) override;
  void SaveToStrings(std::vector<std::string>& Strings) const override;
  void LoadFromStrings(const std::vector<std::string>& Strings) override;
  void ClearLines() override;

  // The line's text without a copy; Index must lie in [0, Count()).
  const std::string& TextAt(int Index) const;
  // Room for this many lines in all, so that adding them one by one never
  // has to reorganise the line index on the way.
  void ReserveLines(int Lines);

 private:
  // Sets the state after OnLockChange, unless the handler removed the line.
  void ChangeState(TLineNode* Node, TMerovixLockType NewState);

  TLineIndex lines_;
};

}  // namespace merovix
