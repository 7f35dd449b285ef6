// The account store over arbitrary file contents. The input holds the texts
// of users.dat, membership.dat and base.dat, in that order, separated by
// "@@@"; they are written to a data folder, a store is opened on it and every
// query is asked with the names and ids the files mention. Then a user is
// added, given a membership and deleted again, and each step must be seen by
// the queries that follow, whatever the files held before.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base64.h"
#include "store/MAuthPhysical.h"
#include "store/StoreError.h"

using namespace merovix;

namespace {

const std::string& DataFolder() {
  static const std::string folder = [] {
    // In memory where there is a tmpfs: the store syncs what it writes.
    char shm[] = "/dev/shm/merovix-fuzz-accounts-XXXXXX";
    char tmp[] = "/tmp/merovix-fuzz-accounts-XXXXXX";
    char* pattern = mkdtemp(shm) ? shm : tmp;
    if (pattern == tmp && !mkdtemp(tmp)) std::abort();
    static std::string made = pattern;
    std::atexit([] { std::filesystem::remove_all(made); });
    return made + "/data";
  }();
  return folder;
}

void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) std::abort();
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

TGUID IdOf(std::string_view text) {
  try {
    return Base64ToGUID(text);
  } catch (const EBase64Error&) {
    return NullGUID;
  }
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = Split(input, "@@@");
  parts.resize(3);
  const std::string& folder = DataFolder();
  // The store makes the folder and its files on first use.
  { TMAuthPhysical make(folder); }
  WriteFile(folder + "/users.dat", parts[0]);
  WriteFile(folder + "/membership.dat", parts[1]);
  WriteFile(folder + "/base.dat", parts[2]);

  TMAuthPhysical store(folder);

  std::vector<TGUID> users, groups;
  for (std::string_view line : Split(parts[0], "\r\n")) {
    if (users.size() >= 8) break;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string name(line.substr(0, equals));
    std::string_view rest = line.substr(equals + 1);
    size_t colon = rest.find(':');
    std::string idText(rest.substr(0, colon));
    std::string hash = colon == std::string_view::npos ? std::string() : Trimmed(rest.substr(colon + 1));
    store.Authenticate(name, hash);
    store.CheckPassword(name, hash);
    if (!store.UserExists(name)) std::abort();
    users.push_back(IdOf(idText));
  }
  for (std::string_view line : Split(parts[1], "\r\n")) {
    if (groups.size() >= 8) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    users.push_back(IdOf(line.substr(0, colon)));
    groups.push_back(IdOf(line.substr(colon + 1)));
  }
  try {
    groups.push_back(store.DefaultGroup());
  } catch (const EBase64Error&) {
    // A damaged default-group setting is reported, not replaced.
  }
  for (const TGUID& user : users) {
    store.UserName(user);
    const size_t count = store.UserGroupCount(user);
    for (size_t i = 0; i <= count && i < 8; ++i) {
      TGUID group = store.UserGroup(user, i);
      if (i == count && !group.IsNull()) std::abort();
    }
    for (const TGUID& group : groups) store.IsMember(user, group);
  }
  for (const TGUID& group : groups) {
    const size_t count = store.GroupMemberCount(group);
    for (size_t i = 0; i <= count && i < 8; ++i) store.GroupMember(group, i);
  }

  // Writing over whatever the files held.
  const TGUID group = groups.empty() ? TGUID{} : groups.back();
  const bool existed = store.UserExists("fuzzer");
  const TGUID added = store.AddUser("fuzzer", "secret", group);
  if (existed != added.IsNull()) std::abort();
  if (!existed) {
    if (store.Authenticate("fuzzer", Base64Encode("secret")) != added) std::abort();
    if (store.UserName(added) != "fuzzer") std::abort();
    const TGUID member = store.IsMember(added, group) ? NullGUID : added;
    if (!member.IsNull()) {
      store.AddMembership(added, group);
      if (!store.IsMember(added, group) || store.UserGroupCount(added) != 1 || store.UserGroup(added, 0) != group)
        std::abort();
    }
    store.DeleteUser("fuzzer", group);
    if (store.UserExists("fuzzer") || !store.Authenticate("fuzzer", Base64Encode("secret")).IsNull()) std::abort();
  }
  return 0;
}
