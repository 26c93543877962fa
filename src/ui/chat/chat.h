// The chat: a full-screen program on a slot's monitor text layer at 80 x 48
// for the online service's chat rooms, run by `@builtin.chat{}` on the
// slot's interpreter task until the user types /quit.
//
// Four named windows: the title (row 0), the log (a scroll-back pane kept
// in an editor buffer), the sidebar of users and rooms, and the input line
// (row 47). In remote mode (started with a room name) the chat keeps a
// 25-column strip and slot index 1 shows the room's shared machine.
//
// Threads. The loop runs on the interpreter's task and alone draws and
// edits. A key feeder task moves the slot's keys into the loop's inbox;
// the service link's receiving task hands pushes over through the same
// inbox. Pushes never wait: on a full lane they are dropped and counted.
// The user's keys and the commands their Return makes travel in one lane
// and are served in order; a command is served before any key typed after
// its Return. Pushed messages, joins, leaves and away notices ask for a
// room refresh, which runs at most once a second.
//
// Text from other users (messages, topics, names) reaches the screen with
// only printable characters, the glyphs 1024 to 1151 and the colour codes;
// editing keys inside it (DEL, arrows, U+E200) are dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/messages.h"
#include "core/editor/editor.h"
#include "utils/error.h"

namespace ambrel::types {
class TextBuffer;
}
namespace ambrel::api {
class Client;
}

namespace ambrel::chat {

using chatapi::ChatDetails;
using chatapi::MessageDetails;
using Clock = std::chrono::steady_clock;

struct ChatCommand {
  std::string Verb;
  std::vector<std::string> Args;
};

// The log's scroll-back pane: lines and colours in an editor buffer that
// is never run; output is keyed into it character by character.
class ChatBuffer {
 public:
  ChatBuffer(const interfaces::FullScreen& e, int width, int top, int bottom);
  // Unescaped, wrapped at the width with a one-space indent.
  void Printf(const std::string& text);
  // As it is: no unescaping, no wrapping.
  void Printfr(const std::string& text);
  // Word by word, a word that does not fit the rest of the line moved to
  // a new one.
  void Printfw(const std::string& text);
  void Empty();
  void GotoBottom();
  // Into the current window of the text buffer (the log's), `rows` high.
  void Draw(types::TextBuffer& txt, int rows, int fg, int bg);
  int Lines() const { return static_cast<int>(edit->Content.size()); }

  std::unique_ptr<editor::CoreEdit> edit;
  bool SuppressDraw = false;

 private:
  void Key(std::int32_t ch);
};

// The five pushes' records as the inbox carries them.
struct PushedRoom {
  std::int32_t ChatId = 0;
  std::string Username;
};

class ChatClient {
 public:
  // The loop's lanes (keys and commands, the five pushes) under one lock.
  struct Inbox;

  ChatClient(const interfaces::FullScreen& e, const std::string& room);
  ~ChatClient();

  // The whole chat; at once with the sign-in text when nobody is signed in.
  void Run();

  // --- the screen
  void Init();
  void SetupWindows();
  void CheckPalette();
  void PositionScreens();
  void Console(const std::string& text);
  void AddToBacklog(const MessageDetails& m);
  void DrawTitle();
  void DrawSidebar();
  void DrawInput();
  void DrawLog();
  ChatDetails channelDetails() const;
  std::string GetPrompt() const;
  int GetColor(const std::string& title);
  int GetCharacter(const std::string& title);

  // --- rooms and pushes
  void fetchChats();
  void checkSubs();
  Error JoinChat(const std::string& name);
  void LoadBacklog();
  Error LeaveChat(const std::string& name);
  void general();
  void showChatMessage(const MessageDetails& m);
  // The push handler: never waits.
  void HandleMessage(const std::string& kind, const std::string& payload);
  static void Handle(Inbox& in, const std::string& kind, const std::string& payload);
  void ApplyDetails(const chatapi::BroadcastChatDetails& d);

  // --- the loop
  void HandleKey(std::int32_t key);
  // `line` is the input line the command came from: a refused /me or
  // /topic puts it back.
  void HandleCommand(const ChatCommand& c, const editor::HRec* line = nullptr);
  void processChatCommand(const std::string& text, const editor::HRec& line = {});
  void InputClear();
  void InputLeft();
  void InputRight();
  void Help();
  void Done();
  // One pass of the loop: waits up to `wait` for something to serve.
  void Pass(std::chrono::milliseconds wait);

  // The sent-line text of characters and their colour words.
  static editor::RuneLine Recombine(const editor::RuneLine& data, const std::vector<std::uint32_t>& colour);
  static std::string SentText(const editor::RuneLine& data, const std::vector<std::uint32_t>& colour);
  // "parlavo-%.8x".
  static std::string Topic(std::int32_t chatId);
  // The name colour of a sender.
  static int NameColour(const std::string& name);
  // The remote machine's host and port, checked: a host name or address
  // and a port of 1 to 65535.
  static bool SafeRemote(const std::string& host, std::int64_t port);

  // The input line.
  editor::HRec InputBuffer;
  int InsertPos = 0, ViewPos = 0;
  int SidebarWidth = 20, InputWidth = 80, InputMax = 256;
  std::string InputPrompt = "{{username}}: ";
  int InsColour = 15;
  bool InScrollback = false;
  bool RemoteMode = false;
  std::string StartChat;
  bool lastHCMode = false;

  std::string CurrentChannel;
  std::map<std::string, bool> Joined;
  std::map<std::string, ChatDetails> Channels;
  std::map<std::string, std::vector<MessageDetails>> ChannelBuffer;
  std::vector<std::string> JList, NJList;

  std::unique_ptr<ChatBuffer> ScrollBack;
  std::atomic<bool> running{false};
  std::atomic<bool> keyFeederDisable{false};

  // Pushes dropped on a full lane.
  std::atomic<int> dropped{0};
  // Refreshes asked for by pushes run this far apart at least.
  std::chrono::milliseconds refreshGap{1000};

 private:
  struct WindowState {
    int x = 0, y = 0;
    std::uint64_t fg = 15, bg = 0, shade = 0;
  };
  void InWindow(const char* name, WindowState& w, bool showCursor, const std::function<void(types::TextBuffer&)>& draw);
  void LeaveScrollback();
  void InsertChar(std::int32_t ch);
  Error Post(const std::string& text, bool action);
  void Refused(const Error& err, const editor::HRec* line);
  void RefreshSoon();
  void ServeUser();
  void KeyFeeder();
  std::shared_ptr<api::Client> Service() const;
  int ChatlogFG() const;
  int ChatlogBG() const;

  interfaces::FullScreen e_;
  types::TextBuffer* txt_ = nullptr;
  std::shared_ptr<Inbox> inbox_;
  std::thread feeder_;
  std::shared_ptr<api::Client> linked_;  // the client the handlers are on
  bool refreshWanted_ = false;
  Clock::time_point lastRefresh_{};
  Clock::time_point nextLong_{}, nextSecond_{};
  // The saved cursor and colours of each window.
  WindowState title_, sidebar_, chatlog_, input_;
};

}  // namespace ambrel::chat
