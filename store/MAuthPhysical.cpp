/*
 * Keeps accounts in line files inside a data folder: users, groups and memberships, plus a
 * settings file read into memory. Open runs from the constructors and makes the folder with mode
 * 0700 and the account files with mode 0600. Every lookup rereads its file from the open handle
 * and parses it line by line, with no cache. Additions are appended, a deletion blanks its line in
 * place with spaces, and the settings file is replaced whole. The default group id is a setting,
 * made and saved the first time it is asked for.
 */
#include "store/MAuthPhysical.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>

#include "core/Base64.h"
#include "core/Text.h"
#include "store/StoreError.h"
#include "store/TextLines.h"

namespace merovix {

namespace {

const char* const kCRLF = "\r\n";
const char* const kDefaultGroupSetting = "DEFAULTGROUP";

// One line as the account files are read: it always ends with CR LF (one is
// supplied when the file's last line lacks it); a lone LF does not end a line.
struct TAccountLine {
  // The byte offset where the line starts, which DeleteUser uses to overwrite the line in place.
  off_t Offset;
  std::string Text;
};

std::vector<TAccountLine> ReadAccountLines(const posix::TFileHandle& file, const std::string& path) {
  std::string data = posix::ReadAll(file.Get(), path);
  std::vector<TAccountLine> lines;
  size_t at = 0;
  while (at < data.size()) {
    // Only CR LF ends a line: "a\nb\r\nc" gives "a\nb\r\n" at offset 0 and "c\r\n" at offset 5,
    // the missing CR LF being supplied.
    size_t end = data.find(kCRLF, at);
    if (end == std::string::npos) {
      lines.push_back({static_cast<off_t>(at), data.substr(at) + kCRLF});
      break;
    }
    lines.push_back({static_cast<off_t>(at), data.substr(at, end + 2 - at)});
    at = end + 2;
  }
  return lines;
}

// A users line: name "=" user id ":" password. A line without "=" (a
// deleted user's blanked line among them) holds no user.
struct TUserLine {
  bool Valid = false;
  std::string Name;      // before the first "="
  std::string UserID;    // after it, up to the next ":" (to the end when there is none)
  std::string Password;  // after that ":" to the end, CR LF included
};

TUserLine ParseUserLine(const std::string& line) {
  TUserLine user;
  size_t equals = line.find('=');
  if (equals == std::string::npos) return user;
  user.Valid = true;
  user.Name = line.substr(0, equals);
  // "bob=ID:pw\r\n" gives Name "bob", UserID "ID" and Password "pw\r\n". Callers trim the password
  // before comparing.
  size_t colon = line.find(':', equals + 1);
  // Without a ':', UserID runs to the end with its CR LF, which is why UserName trims it.
  if (colon == std::string::npos) {
    user.UserID = line.substr(equals + 1);
  } else {
    user.UserID = line.substr(equals + 1, colon - equals - 1);
    user.Password = line.substr(colon + 1);
  }
  return user;
}

// A membership line: user ":" group. A line without ":" holds no membership.
struct TMemberLine {
  bool Valid = false;
  std::string User;   // before the first ":"
  std::string Group;  // after it to the end, CR LF included
};

TMemberLine ParseMemberLine(const std::string& line) {
  TMemberLine member;
  size_t colon = line.find(':');
  if (colon == std::string::npos) return member;
  member.Valid = true;
  member.User = line.substr(0, colon);
  // Group keeps the line's CR LF, so the group comparisons trim it.
  member.Group = line.substr(colon + 1);
  return member;
}

// A damaged id text in an account file reads as "no id" instead of failing the lookup.
TGUID GUIDFromText(const std::string& text) {
  try {
    return Base64ToGUID(text);
  } catch (const EBase64Error&) {
    return NullGUID;
  }
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded, so other bytes must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string TMAuthPhysical::DefaultDataFolder() {
  char buffer[PATH_MAX + 1];
  // readlink does not NUL-terminate, so the returned length bounds the string. Failure throws.
  ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) posix::ThrowError("Cannot find the program folder from", "/proc/self/exe", errno);
  std::string program(buffer, static_cast<size_t>(length));
  size_t slash = program.find_last_of('/');
  // A program directly under "/" leaves an empty folder, which is replaced by "/" below, giving
  // "/data".
  std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
  return posix::JoinPath(folder.empty() ? "/" : folder, "data");
}

bool TMAuthPhysical::IsValidUserName(const std::string& name) {
  // A leading '"' is refused because it would open a quoted field on the wire. '=', ':' and
  // control characters would break the account lines or the protocol fields.
  if (Trim(name).empty() || name.front() == '"') return false;
  for (char c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '=' || c == ':' || c == ' ' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

TMAuthPhysical::TMAuthPhysical() : TMAuthPhysical(DefaultDataFolder()) {}

TMAuthPhysical::TMAuthPhysical(const std::string& dataFolder) : folder_(dataFolder) { Open(); }

TMAuthPhysical::~TMAuthPhysical() = default;

void TMAuthPhysical::Open() {
  posix::MakeFolders(folder_, 0700);
  usersPath_ = posix::JoinPath(folder_, "users.dat");
  groupsPath_ = posix::JoinPath(folder_, "groups.dat");
  membershipPath_ = posix::JoinPath(folder_, "membership.dat");
  basePath_ = posix::JoinPath(folder_, "base.dat");
  users_ = posix::OpenFile(usersPath_, O_RDWR | O_CREAT, 0600);
  groups_ = posix::OpenFile(groupsPath_, O_RDWR | O_CREAT, 0600);
  membership_ = posix::OpenFile(membershipPath_, O_RDWR | O_CREAT, 0600);
  LoadSettings();
}

void TMAuthPhysical::LoadSettings() {
  settings_.clear();
  // A missing settings file means no settings. It is never created here, only by SetDefaultGroup.
  if (!posix::Exists(basePath_)) return;
  settings_ = SplitTextLines(posix::ReadFile(basePath_));
}

std::string TMAuthPhysical::SettingValue(const std::string& name) const {
  for (const std::string& line : settings_) {
    size_t equals = line.find('=');
    if (equals != std::string::npos && SameIgnoringCase(line.substr(0, equals), name))
      return line.substr(equals + 1);
  }
  return std::string();
}

void TMAuthPhysical::Append(const posix::TFileHandle& file, const std::string& path, const std::string& line) {
  off_t end = ::lseek(file.Get(), 0, SEEK_END);
  if (end < 0) posix::ThrowError("Cannot write", path, errno);
  // A last line without its CR LF (a file edited by hand) is ended first, so
  // the new line does not run into it.
  std::string text = line;
  if (end > 0) {
    char tail[2] = {0, 0};
    // The last two bytes are read. A file ending in "\r" gets only "\n" first, one ending in
    // "\r\n" gets nothing, and any other ending gets a whole CR LF: a file holding "x" is followed
    // by "\r\n" and then the new line.
    off_t from = end >= 2 ? end - 2 : 0;
    ssize_t got = ::pread(file.Get(), tail, static_cast<size_t>(end - from), from);
    if (got < 0) posix::ThrowError("Cannot read", path, errno);
    char last = tail[got - 1];
    char before = got == 2 ? tail[0] : 0;
    if (last == '\r')
      text = "\n" + text;
    else if (!(last == '\n' && before == '\r'))
      text = kCRLF + text;
  }
  posix::WriteAll(file.Get(), text, path);
}

bool TMAuthPhysical::CheckPassword(const std::string& name, const std::string& password) {
  for (const TAccountLine& line : ReadAccountLines(users_, usersPath_)) {
    TUserLine user = ParseUserLine(line.Text);
    // Names match exactly, with letter case, and the trim drops the stored password's CR LF.
    if (user.Valid && user.Name == name && Trim(user.Password) == password) return true;
  }
  return false;
}

bool TMAuthPhysical::UserExists(const std::string& name) {
  for (const TAccountLine& line : ReadAccountLines(users_, usersPath_)) {
    TUserLine user = ParseUserLine(line.Text);
    if (user.Valid && user.Name == name) return true;
  }
  return false;
}

TGUID TMAuthPhysical::Authenticate(const std::string& name, const std::string& passwordHash) {
  for (const TAccountLine& line : ReadAccountLines(users_, usersPath_)) {
    TUserLine user = ParseUserLine(line.Text);
    // The first matching line wins. A damaged id reads as the null id, the same as a failed login.
    if (user.Valid && user.Name == name && Trim(user.Password) == passwordHash) return GUIDFromText(user.UserID);
  }
  return NullGUID;
}

TGUID TMAuthPhysical::AddUser(const std::string& name, const std::string& password, const TGUID& /*groupID*/) {
  TGUID id = NewGUID();
  // Nothing is written for an invalid or existing name. The id is made before these checks either
  // way.
  if (!IsValidUserName(name) || UserExists(name)) return NullGUID;
  // The password is stored Base64-encoded, after the first ':' that follows the id.
  Append(users_, usersPath_, name + "=" + GUIDToBase64(id) + ":" + Base64Encode(password) + kCRLF);
  return id;
}

void TMAuthPhysical::DeleteUser(const std::string& name, const TGUID& /*groupID*/) {
  for (const TAccountLine& line : ReadAccountLines(users_, usersPath_)) {
    TUserLine user = ParseUserLine(line.Text);
    // Every line with that name is blanked, not just the first. Blanked lines have no '=' and are
    // skipped here and in all later parsing.
    if (!user.Valid || user.Name != name || line.Text.size() < 3) continue;
    // Everything but the final CR LF becomes spaces, so the file keeps its length and the offsets
    // of later lines stay valid.
    posix::WriteAllAt(users_.Get(), std::string(line.Text.size() - 2, ' '), line.Offset, usersPath_);
  }
}

size_t TMAuthPhysical::UserGroupCount(const TGUID& userID) {
  // Ids are compared as their Base64 text, not as parsed GUIDs.
  std::string user = GUIDToBase64(userID);
  size_t count = 0;
  for (const TAccountLine& line : ReadAccountLines(membership_, membershipPath_)) {
    TMemberLine member = ParseMemberLine(line.Text);
    if (member.Valid && member.User == user) ++count;
  }
  return count;
}

TGUID TMAuthPhysical::UserGroup(const TGUID& userID, size_t index) {
  std::string user = GUIDToBase64(userID);
  for (const TAccountLine& line : ReadAccountLines(membership_, membershipPath_)) {
    TMemberLine member = ParseMemberLine(line.Text);
    if (!member.Valid || member.User != user) continue;
    // The index counts only this user's membership lines, in file order.
    if (index == 0) return GUIDFromText(member.Group);
    --index;
  }
  return NullGUID;
}

bool TMAuthPhysical::IsMember(const TGUID& userID, const TGUID& groupID) {
  std::string user = GUIDToBase64(userID), group = GUIDToBase64(groupID);
  for (const TAccountLine& line : ReadAccountLines(membership_, membershipPath_)) {
    TMemberLine member = ParseMemberLine(line.Text);
    if (member.Valid && Trim(member.User) == user && Trim(member.Group) == group) return true;
  }
  return false;
}

void TMAuthPhysical::AddMembership(const TGUID& userID, const TGUID& groupID) {
  // A membership already present is not appended again, so each pair appears at most once through
  // this method.
  if (IsMember(userID, groupID)) return;
  Append(membership_, membershipPath_, GUIDToBase64(userID) + ":" + GUIDToBase64(groupID) + kCRLF);
}

TGUID TMAuthPhysical::DefaultGroup() {
  std::string value = SettingValue(kDefaultGroupSetting);
  if (value.empty()) {
    // Another store on the same folder may have made the group since this one was opened.
    LoadSettings();
    value = SettingValue(kDefaultGroupSetting);
  }
  if (value.empty()) {
    TGUID group = NewGUID();
    // The new id is saved at once, so later calls return it instead of making another.
    SetDefaultGroup(group);
    return group;
  }
  // Only the first 24 characters are decoded, so anything after them on the line is ignored.
  // Unlike GUIDFromText, a damaged value throws here.
  return Base64ToGUID(value.substr(0, 24));
}

void TMAuthPhysical::SetDefaultGroup(const TGUID& groupID) {
  std::string line = std::string(kDefaultGroupSetting) + "=" + GUIDToBase64(groupID);
  bool replaced = false;
  // The first setting with this name, in any letter case, is replaced in place. Otherwise the line
  // is appended, and the other settings keep their order.
  for (std::string& setting : settings_) {
    size_t equals = setting.find('=');
    if (equals != std::string::npos && SameIgnoringCase(setting.substr(0, equals), kDefaultGroupSetting)) {
      setting = line;
      replaced = true;
      break;
    }
  }
  if (!replaced) settings_.push_back(line);
  std::string text;
  for (const std::string& setting : settings_) text += setting + kCRLF;
  // Every setting is written back ending in CR LF, with the whole file replaced in one step.
  posix::ReplaceFileAtomically(basePath_, text, 0600);
}

size_t TMAuthPhysical::GroupMemberCount(const TGUID& groupID) {
  std::string group = GUIDToBase64(groupID);
  size_t count = 0;
  for (const TAccountLine& line : ReadAccountLines(membership_, membershipPath_)) {
    TMemberLine member = ParseMemberLine(line.Text);
    // Both sides are trimmed text, so the line's CR LF does not stop a match.
    if (member.Valid && Trim(member.Group) == group) ++count;
  }
  return count;
}

std::string TMAuthPhysical::UserName(const TGUID& userID) {
  std::string user = GUIDToBase64(userID);
  for (const TAccountLine& line : ReadAccountLines(users_, usersPath_)) {
    TUserLine parsed = ParseUserLine(line.Text);
    // The first line with that id wins, and the name is returned untrimmed. An unknown or blanked
    // id gives an empty name.
    if (parsed.Valid && Trim(parsed.UserID) == user) return parsed.Name;
  }
  return std::string();
}

TGUID TMAuthPhysical::GroupMember(const TGUID& groupID, size_t index) {
  std::string group = GUIDToBase64(groupID);
  for (const TAccountLine& line : ReadAccountLines(membership_, membershipPath_)) {
    TMemberLine member = ParseMemberLine(line.Text);
    if (!member.Valid || Trim(member.Group) != group) continue;
    // The index counts only this group's membership lines, in file order, so it follows
    // GroupMemberCount.
    if (index == 0) return GUIDFromText(member.User);
    --index;
  }
  return NullGUID;
}

}  // namespace merovix
