#pragma once
// Where the main window stands with its connection. One value, moved only by
// the window's session (WindowSession.cpp):
//
//   Idle ──ConnectOrListen──▶ Working ──the server announces its end──▶ ServerLeaving
//   Working / ServerLeaving ──ConfirmStopSharing asks──▶ AskingToStop ──answered──▶ back where it was
//   any other ──DisconnectAll──▶ Stopping ──share and client gone, window emptied──▶ Idle
//
// Commands that arrive while AskingToStop or Stopping wait until the state
// has settled; the client's news acts only in Working or ServerLeaving.
namespace merovix {

enum class TWindowState {
  Idle,           // nothing started: "Connect/Listen" is offered
  Working,        // peer or share mode started: connecting, logged in, sharing
  ServerLeaving,  // the server said it stops: the loss of the connection that follows is no news
  AskingToStop,   // the question about uncommitted changes is open
  Stopping,       // inside DisconnectAll, which lets the event loop run
};

// Whether a connection was started and not yet stopped.
constexpr bool IsStarted(TWindowState state) { return state != TWindowState::Idle; }
// Whether the window is between two steps of starting or stopping and a
// command must wait.
constexpr bool IsInTransition(TWindowState state) {
  return state == TWindowState::AskingToStop || state == TWindowState::Stopping;
}
// Whether the client's news (a failure, a loss, a shutdown) may still act.
constexpr bool TakesNews(TWindowState state) {
  return state == TWindowState::Working || state == TWindowState::ServerLeaving;
}

}  // namespace merovix
