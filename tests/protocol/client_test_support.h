#pragma once
// A client against a server played by hand over the in-memory transport: the
// test writes the server's lines and reads what the client sent, and every
// client event is logged as text in the order it fired.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "collab/ProxyList.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "wire/LineFramer.h"
#include "protocol/MemoryTransport.h"
#include "protocol/MerovixClient.h"
#include "wire/WireLines.h"

namespace merovix::client_test {

// A document tab's pieces: an in-memory editor and a messaging manager,
// bound by a binding that the proxy list owns.
struct Tab {
  TMemoryEditor Editor;
  TMessengingManager Manager;
  TMerovixProxyList* List;
  TMerovixProxy* Proxy = nullptr;

  Tab(TMerovixProxyList& Bindings, const TGUID& Document, const TGUID& User) : List(&Bindings) {
    Manager.DocumentID = Document;
    Manager.UserID = User;
    Proxy = List->Add(std::make_unique<TMerovixProxy>(&Editor, &Manager, nullptr, nullptr, User));
  }
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;
  // The binding goes before the editor and manager it refers to.
  ~Tab() { Close(); }
  void Close() {
    if (Proxy) List->Remove(Proxy);
    Proxy = nullptr;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < Manager.Count(); ++i) texts.push_back(Manager.GetText(i));
    return texts;
  }
};

class ScriptedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = transport.CreateServer();
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
      ++accepts;
      peer = c;
      framer.Clear();
      TConnection* raw = c.get();
      c->OnReadable = [this, raw] {
        framer.Append(raw->Receive());
        std::string line;
        while (framer.NextLine(line)) sent.push_back(line);
      };
      c->OnDisconnected = [this] { ++serverSideDisconnects; };
    };
    server->Listen(0);

    client.Host = "localhost";
    client.Port = server->Port();
    client.LoginName = "alice";
    client.Password = "secret";
    client.Proxies = &proxies;
    client.OnStatus = [this](TMerovixClient* s, const std::string& t) { Log(s, "status " + t); };
    client.OnError = [this](TMerovixClient* s, const std::string& c, const std::string& m) {
      Log(s, "error " + c + " " + m);
    };
    client.OnLogin = [this](TMerovixClient* s, const TGUID& session, const TGUID& user, const TGUID& group) {
      Log(s, "login " + GUIDToString(session) + " " + GUIDToString(user) + " " + GUIDToString(group));
    };
    client.OnChat = [this](const TGUID& g, const std::string& from, const std::string& text) {
      events.push_back("chat " + GUIDToString(g) + " " + from + " " + text);
    };
    client.OnDocumentData = [this](const TGUID& d, std::string_view body) {
      events.push_back("data " + GUIDToString(d) + " " + std::to_string(body.size()));
    };
    client.OnDocument = [this](const TGUID& g, const TGUID& f, const TGUID& d, const std::string& name) {
      events.push_back("document " + GUIDToString(g) + " " + GUIDToString(f) + " " + GUIDToString(d) + " " + name);
    };
    client.OnFolder = [this](const TGUID& g, const TGUID& p, const TGUID& f, const std::string& name) {
      events.push_back("folder " + GUIDToString(g) + " " + GUIDToString(p) + " " + GUIDToString(f) + " " + name);
    };
    client.OnGroupNotice = [this](const TGUID& g, const std::string& kind, const std::string& text) {
      events.push_back("notice " + GUIDToString(g) + " " + kind + " " + text);
    };
    client.OnFolderListStart = [this](TMerovixClient* s) { Log(s, "list start"); };
    client.OnFolderListEnd = [this](TMerovixClient* s) { Log(s, "list end"); };
    client.OnShutdown = [this](TMerovixClient* s) { Log(s, "shutdown"); };
  }

  void Log(TMerovixClient* sender, const std::string& text) {
    EXPECT_EQ(sender, &client);
    events.push_back(text);
  }

  void Connect() {
    client.SetActive(true);
    transport.RunPending();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(peer);
  }

  // The server writes lines (each with CR LF, all in one send) and the
  // notifications run.
  void Say(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    peer->Send(bytes);
    transport.RunPending();
  }
  void Say(const std::string& line) { Say(std::vector<std::string>{line}); }

  // What the client sent since the last call.
  std::vector<std::string> Sent() {
    transport.RunPending();
    std::vector<std::string> taken;
    taken.swap(sent);
    return taken;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
  }

  // Connects and runs the login exchange up to the listing request.
  void LogIn() {
    Connect();
    Say(std::string(kBanner));
    Say("SESSION:" + sessionText);
    Say(sessionText + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group));
    Sent();
    Events();
  }

  TMemoryTransport transport;
  std::unique_ptr<TServerSocket> server;
  std::shared_ptr<TConnection> peer;
  TLineFramer framer;
  std::vector<std::string> sent;
  int accepts = 0;
  int serverSideDisconnects = 0;

  TMerovixProxyList proxies;
  TMerovixClient client{transport};
  std::vector<std::string> events;

  TGUID session = NewGUID();
  std::string sessionText = GUIDToBase64(session);
  TGUID user = NewGUID();
  TGUID group = NewGUID();
};

}  // namespace merovix::client_test
