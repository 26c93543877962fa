/*
 * Runs a text chat on the monitor's text layer as a single loop fed from lanes under one lock. Run
 * lets Init make the windows and push handlers, starts the key feeder thread, then calls Pass
 * until running turns false; Done closes the inbox and takes the setup down. Push handlers and the
 * feeder only add items to the inbox, while rooms, the log and the input line are changed by the
 * loop. A line starting with a slash goes back into the user lane as a command. What reaches the
 * log passes through ChatBuffer, which DrawLog paints into its window.
 */
#include "ui/chat/chat.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <optional>
#include <random>

#include "api/client.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/producable.h"
#include "core/interfaces/remote_control.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/video_view.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "core/interfaces/functioner.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "fmt/format.h"
#include "ui/forumtool/text.h"
#include "utils/text.h"

namespace ambrel::chat {

namespace {

using namespace std::chrono_literals;
using forumtool::PrintableText;

constexpr std::int32_t kReturn = 13, kEsc = 27, kDel = 127, kLeft = 0xE000, kRight = 0xE001, kUp = 0xE002,
                       kDown = 0xE003, kColourPicker = 0xE076, kSymbolPicker = 0xE077;
// The most items a lane holds. A push beyond its limit is dropped and counted, so a flood cannot
// use up memory. The key feeder waits up to 16 ms for room before it gives a key up.
constexpr std::size_t kKeyLane = 2000, kMessageLane = 500, kRoomLane = 100;

bool HighContrast() { return settings::HighContrast.load(); }

std::string Lower(const std::string& s) { return utils::AsciiLower(s); }

// Window colours: normal and high contrast, foreground then background.
struct WindowColours {
  int fg, bg, hcFG, hcBG;
  const char* placeholder;
};
constexpr WindowColours kTitle{2, 15, 0, 15, "Title area"}, kSidebar{12, 4, 15, 0, "Sidebar Area"},
    kChatlog{7, 2, 0, 15, "Chatlog Area"}, kInput{15, 1, 15, 0, "Input Area"};

int Fg(const WindowColours& w) { return HighContrast() ? w.hcFG : w.fg; }
int Bg(const WindowColours& w) { return HighContrast() ? w.hcBG : w.bg; }

// Each entry lies between 8 and 15, so no name takes colour 2, the log's normal background.
constexpr int kNameColours[4][8] = {{8, 9, 10, 11, 12, 13, 14, 15},
                                    {15, 14, 13, 12, 11, 10, 9, 8},
                                    {8, 10, 12, 14, 15, 13, 11, 9},
                                    {9, 11, 13, 15, 14, 12, 10, 8}};

// What the user can type into a line: printable ASCII and the 128 symbols from 1024 to 1151, the
// same range the symbol chooser offers.
bool Typed(std::int32_t k) { return (k >= 32 && k <= 126) || (k >= 1024 && k <= 1151); }

}  // namespace

// --- the inbox: the lanes of the loop under one lock

struct UserItem {
  // Holds a key or a command. When the command is set it wins and the key is ignored.
  std::int32_t key = 0;
  std::optional<ChatCommand> command;
  editor::HRec line;  // the line a command came from
};

// Shared with the push handlers, which may still run while the chat is being taken down. The lock
// mu guards the lanes, the closed flag, the known rooms and our name. It is not recursive, so code
// holding it must not call Offer.
struct ChatClient::Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<UserItem> user;
  std::deque<MessageDetails> message;
  std::deque<chatapi::BroadcastChatDetails> details;
  std::deque<PushedRoom> join, part, away;
  bool closed = false;
  // What the push handler reads: rooms with active users, and our name.
  std::map<std::int32_t, bool> known;
  std::string self;
  std::atomic<int>* dropped = nullptr;

  template <class T>
  void Offer(std::deque<T>& lane, std::size_t cap, T item) {
    {
      // The limit is tested and the item added under one hold of the lock, so two pushes at once
      // cannot both take the last place. Waiters are woken after the lock is released and need not
      // block on it again.
      std::lock_guard l(mu);
      if (closed || lane.size() >= cap) {
        dropped->fetch_add(1);
        return;
      }
      lane.push_back(std::move(item));
    }
    cv.notify_all();
  }
  // Reads the lanes without locking, so the caller must hold mu, as the wait in Pass does.
  bool Any() const {
    return !user.empty() || !message.empty() || !details.empty() || !join.empty() || !part.empty() ||
           !away.empty();
  }
};

// --- the pane

ChatBuffer::ChatBuffer(const interfaces::FullScreen& e, int width, int top, int bottom)
    : edit(editor::NewCoreEdit(e, "", "", true, false)) {
  edit->Width = width;
  edit->ReservedTop = top;
  edit->ReservedBot = bottom;
  // The log keeps no undo copies: each key would copy the whole log.
  edit->UndoIgnore = true;
  edit->FGColor = kChatlog.fg;
  edit->BGColor = kChatlog.bg;
}

// The one gate into the log. A line feed is dropped here, so "\r\n" makes one line break, and
// cursor or delete codes inside a message have no effect.
void ChatBuffer::Key(std::int32_t ch) {
  // Only line breaks, what the editor types and the colour codes: editing
  // keys inside a text would rewrite earlier lines.
  if (ch == 13 || ch == ' ' || (forumtool::Printable(ch) && (Typed(ch) || (ch >= 0xE100 && ch <= 0xE11F))))
    edit->OnEditorKeypress(ch);
}

// For text in its sent form: escapes are turned back into colour codes first. When the column
// reaches the width, the line is broken and the next one starts with a space, which marks it as a
// continuation.
void ChatBuffer::Printf(const std::string& text) {
  for (std::int32_t c : runestring::Cast(utils::Unescape(text)).Runes) {
    Key(c);
    if (edit->Column >= edit->Width) {
      Key(13);
      Key(' ');
    }
  }
}

// Puts the text as it is, with no escapes undone and no wrapping. A line longer than the pane is
// cut off by Draw, so keep lines short or break them yourself.
void ChatBuffer::Printfr(const std::string& text) {
  for (std::int32_t c : runestring::Cast(text).Runes) Key(c);
}

// Wraps at words. Any run of white space becomes one space, and leading or trailing white space
// disappears, line breaks included.
void ChatBuffer::Printfw(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) Key(' ');
    const int len = static_cast<int>(words[i].size());
    // With a width of 60 and the cursor at column 55, a word of five letters reaches 60 and moves
    // to the next line. A word as long as the whole width would fit nowhere, so it stays and
    // Printf splits it.
    if (len < edit->Width && edit->Column + len >= edit->Width) {
      Key(13);
      Key(' ');
    }
    Printf(words[i]);
  }
}

// The cursor and the offsets go back to zero together with the text; old values would point past
// the lines that are left.
void ChatBuffer::Empty() {
  edit->SetText("\r\n");
  edit->Voffset = edit->Hoffset = edit->Line = edit->Column = 0;
}

void ChatBuffer::GotoBottom() {
  // The editor's cursor-down rule run once per line, in one step.
  const int n = Lines();
  edit->Line = std::max(n - 1, 0);
  edit->Voffset = std::max(n - edit->Height, 0);
}

void ChatBuffer::Draw(types::TextBuffer& txt, int rows, int fg, int bg) {
  const int lines = Lines();
  txt.ClearScreenWindow();
  txt.HomeCursorWindow();
  // Scrolling down may run past the end. With 100 lines and 46 rows, an offset of 99 is pulled
  // back to 54, which shows the last full page again.
  if (edit->Voffset >= lines - 1) edit->Voffset = std::max(lines - rows, 0);
  const std::int64_t ex = txt.EX;
  for (int i = 0; i < rows; ++i) {
    txt.FGColor = static_cast<std::uint64_t>(fg);
    txt.BGColor = static_cast<std::uint64_t>(bg);
    txt.Shade = 0;
    txt.GotoXYWindow(0, i);
    txt.Attribute = types::VA_NORMAL;
    const int n = edit->Voffset + i;
    if (n >= lines) {
      txt.Put(' ');
    } else {
      editor::HRec h = edit->ProcessHighlight(n, edit->Content[static_cast<std::size_t>(n)]);
      const std::size_t width = std::min<std::size_t>(h.Data.size(), static_cast<std::size_t>(edit->Width));
      // A full row must not wrap the window: the cursor may step past it.
      txt.EX = 79;
      for (std::size_t k = 0; k < width; ++k) {
        if (h.Data[k] == 7) continue;
        // A cell keeps its text colour in the low four bits and its background in the next four:
        // 0x2F is colour 15 on 2.
        txt.FGColor = h.Colour[k] & 15;
        txt.BGColor = (h.Colour[k] >> 4) & 15;
        txt.Put(static_cast<std::uint64_t>(h.Data[k]));
      }
      txt.EX = ex;
    }
    txt.FGColor = static_cast<std::uint64_t>(fg);
    txt.BGColor = static_cast<std::uint64_t>(bg);
    // A full row leaves the cursor beyond the window's real edge, which has just been restored.
    // There is nothing left to clear then, and clearing from there would reach outside the log.
    if (txt.CX <= txt.EX) txt.ClearToEOLWindow();
  }
  txt.FGColor = static_cast<std::uint64_t>(fg);
  txt.BGColor = static_cast<std::uint64_t>(bg);
  txt.Shade = 0;
}

// --- the client

ChatClient::ChatClient(const interfaces::FullScreen& e, const std::string& room)
    : StartChat(room), e_(e), inbox_(std::make_shared<Inbox>()) {
  // A room name given at the start selects remote mode: a narrow chat beside the screen of another
  // machine. Without a monitor layer txt_ stays null, and drawing into windows does nothing.
  RemoteMode = !room.empty();
  if (auto* layer = apple2helpers::GETHUD(e, "MONI"); layer != nullptr && layer->Control)
    txt_ = layer->Control.get();
  inbox_->dropped = &dropped;
}

ChatClient::~ChatClient() {
  // The feeder works on this object, and destroying a thread that was not joined ends the program.
  // After a normal Run it has been joined already, and this does nothing.
  running = false;
  if (feeder_.joinable()) feeder_.join();
}

std::shared_ptr<api::Client> ChatClient::Service() const { return plus::online::Current(); }

int ChatClient::ChatlogFG() const { return Fg(kChatlog); }
int ChatClient::ChatlogBG() const { return Bg(kChatlog); }

std::string ChatClient::Topic(std::int32_t chatId) {
  // Eight hex digits, padded with zeros: chat 26 gives "parlavo-0000001a". Subscribing and
  // unsubscribing both take the topic from here, so they always match.
  return fmt::Sprintf("parlavo-%.8x", static_cast<std::uint32_t>(chatId));
}

int ChatClient::NameColour(const std::string& name) {
  // The first and last letter choose the colour, so a name keeps the same one everywhere. For
  // "Anna", 65 & 7 and 97 & 7 are both 1, which gives row 1, column 1: colour 14. Rows 4 to 7 are
  // mirrored onto 3 to 0. An empty name has no letters to look at and returns early.
  if (name.empty()) return 15;
  const int row = static_cast<unsigned char>(name.front()) & 7;
  const int col = static_cast<unsigned char>(name.back()) & 7;
  return kNameColours[row < 4 ? row : 7 - row][col];
}

bool ChatClient::SafeRemote(const std::string& host, std::int64_t port) {
  // The port must lie in 1 to 65535. A host may hold letters, digits, dots, dashes and colons, 253
  // characters at most, and must not begin with a dash. Spaces, quotes and braces are therefore
  // refused.
  if (port < 1 || port > 65535 || host.empty() || host.size() > 253 || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':';
  });
}

// The text buffer has one cursor and one set of colours for all windows. Each window's own are put
// in place before drawing and stored again afterwards, so drawing one does not disturb the next.
// The cursor stays hidden unless the caller asks for it, which the input line does.
void ChatClient::InWindow(const char* name, WindowState& w, bool showCursor,
                          const std::function<void(types::TextBuffer&)>& draw) {
  if (txt_ == nullptr) return;
  types::TextBuffer& t = *txt_;
  t.HideCursor();
  if (t.Windows.contains(name)) t.SetNamedWindow(name);
  t.GotoXYWindow(w.x, w.y);
  t.FGColor = w.fg, t.BGColor = w.bg, t.Shade = w.shade;
  draw(t);
  w.shade = t.Shade, w.fg = t.FGColor, w.bg = t.BGColor;
  const auto at = t.GetXYWindow();
  w.x = static_cast<int>(at.CX), w.y = static_cast<int>(at.CY);
  if (showCursor) t.ShowCursor();
}

// The windows have to exist before CheckPalette and SetupWindows select them by name. The log pane
// is made only when there is a screen, and Run takes its absence as the sign that there is none.
void ChatClient::Init() {
  if (txt_ == nullptr) return;
  txt_->FGColor = 15;
  txt_->BGColor = 0;
  txt_->ClearScreen();
  if (auto c = Service()) {
    // Keeps the very client that received the handlers, so Done takes them off the same one even
    // if another is current by then.
    linked_ = c;
    // The handler holds the inbox, never the chat: a push that arrives
    // while Done removes it finds the inbox closed.
    for (const char* kind : {"KMB", "KTB", "KJB", "KLB", "KAB"}) {
      (void)c->SetPushHandler(kind, [in = inbox_](const tethra::TethraBundle& b) {
        Handle(*in, b.ID, std::string(b.Payload.begin(), b.Payload.end()));
      });
    }
  }
  if (RemoteMode) {
    InputWidth = 24;
    txt_->AddNamedWindow("title", 0, 0, 24, 0);
    txt_->AddNamedWindow("chatlog", 0, 1, 24, 46);
    txt_->AddNamedWindow("input", 0, 47, 24, 47);
    ScrollBack = std::make_unique<ChatBuffer>(e_, 24, 2, 2);
  } else {
    txt_->AddNamedWindow("title", 0, 0, 79, 0);
    txt_->AddNamedWindow("sidebar", 80 - SidebarWidth, 1, 79, 46);
    txt_->AddNamedWindow("chatlog", 0, 1, 79 - SidebarWidth, 46);
    txt_->AddNamedWindow("input", 0, 47, 79, 47);
    ScrollBack = std::make_unique<ChatBuffer>(e_, 60, 2, 2);
  }
  CheckPalette();
  SetupWindows();
}

void ChatClient::SetupWindows() {
  // The returned function holds its colours by reference. That works because the colour records
  // are constants that last as long as the program.
  auto fill = [](const WindowColours& c) {
    return [&c](types::TextBuffer& t) {
      t.FGColor = static_cast<std::uint64_t>(Fg(c));
      t.BGColor = static_cast<std::uint64_t>(Bg(c));
      t.ClearScreenWindow();
      t.HomeCursorWindow();
      t.PutStr(c.placeholder);
    };
  };
  InWindow("title", title_, false, fill(kTitle));
  if (!RemoteMode) InWindow("sidebar", sidebar_, false, fill(kSidebar));
  InWindow("chatlog", chatlog_, false, fill(kChatlog));
  // The input window comes last and shows the cursor, so that is where the cursor rests.
  InWindow("input", input_, true, fill(kInput));
  PositionScreens();
}

void ChatClient::CheckPalette() {
  const bool hc = HighContrast();
  // The one-second tick comes through here, so an unchanged setting must cost nothing. After a
  // change the windows are first refilled with their placeholders, and the draws below put the
  // real contents back.
  if (hc == lastHCMode) return;
  lastHCMode = hc;
  SetupWindows();
  DrawSidebar();
  DrawTitle();
  if (ScrollBack && !ScrollBack->SuppressDraw) DrawLog();
  DrawInput();
  if (txt_ != nullptr) txt_->FullRefresh();
}

// Arranges the two machine layers from RemoteMode alone, so it can be repeated at any time. With
// the mode off it centres both layers and hides the second, which is how Done restores the screen.
void ChatClient::PositionScreens() {
  interfaces::Producable* p = e_.As<interfaces::SlotWiring>().GetProducer();
  memory::MemoryMap* mm = e_.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (p != nullptr) {
    p->SetMasterLayerPos(0, RemoteMode ? 0.63 : 0, 0);
    p->SetMasterLayerPos(1, RemoteMode ? -0.125 : 0, 0);
  }
  if (mm == nullptr) return;
  const double aspect = RemoteMode ? 1.333333 : 1.45;
  for (int slot : {0, 1}) {
    for (int n = -1; n <= 7; ++n) {
      auto c = types::NewOrbitController(types::NewSlotWords(*mm, slot), n);
      c.memPackFloat(11, aspect);
    }
  }
  memory::VideoView(*mm).IntSetLayerState(0, 1);
  memory::ControlView(*mm).IntSetActiveState(0, 1);
  memory::VideoView(*mm).IntSetLayerState(1, RemoteMode ? 1 : 0);
  memory::ControlView(*mm).IntSetActiveState(1, RemoteMode ? 1 : 0);
}

ChatDetails ChatClient::channelDetails() const {
  if (auto it = Channels.find(Lower(CurrentChannel)); it != Channels.end()) return it->second;
  ChatDetails d;
  d.set_name("Not connected");
  d.set_chat_id(0);
  d.set_topic("No chat joined. Try /join <chatname> to get started");
  return d;
}

std::string ChatClient::GetPrompt() const {
  std::string out = InputPrompt;
  const std::string name = PrintableText(plus::online::Username());
  // The search goes on behind the name just inserted. If it started over, a user called
  // "{{username}}" would keep it going for ever. The marker is 12 characters long.
  for (std::size_t at = out.find("{{username}}"); at != std::string::npos; at = out.find("{{username}}", at + name.size()))
    out.replace(at, 12, name);
  return out;
}

void ChatClient::DrawTitle() {
  InWindow("title", title_, false, [this](types::TextBuffer& t) {
    const ChatDetails d = channelDetails();
    t.FGColor = static_cast<std::uint64_t>(Fg(kTitle));
    t.BGColor = static_cast<std::uint64_t>(Bg(kTitle));
    t.ClearScreenWindow();
    t.HomeCursorWindow();
    if (RemoteMode) t.PutStr(PrintableText(d.name(), true));
    else t.PutStr(PrintableText(d.name(), true) + ": " + PrintableText(utils::Unescape(d.topic()), true));
    if (InScrollback) t.PutStr("\r\n(in scrollback, ESC to exit)");
    t.FGColor = static_cast<std::uint64_t>(Fg(kTitle));
    t.BGColor = static_cast<std::uint64_t>(Bg(kTitle));
  });
}

void ChatClient::DrawSidebar() {
  if (RemoteMode) return;
  InWindow("sidebar", sidebar_, false, [this](types::TextBuffer& t) {
    const ChatDetails d = channelDetails();
    const auto fg = static_cast<std::uint64_t>(Fg(kSidebar));
    t.ClearScreenWindow();
    t.HomeCursorWindow();
    t.FGColor = fg;
    t.PutStr("Users\r\n");
    auto names = [&](const auto& list, std::uint64_t colour) {
      t.FGColor = colour;
      int shown = 0;
      for (const auto& n : list) {
        // Each list shows 20 names. The 21st prints the dots and ends the list, so a crowded room
        // cannot push the channels off the sidebar.
        if (++shown > 20) {
          t.PutStr(" ...\r\n");
          break;
        }
        t.PutStr(" " + PrintableText(n, true) + "\r\n");
      }
    };
    names(d.active_users(), 15);
    names(d.inactive_users(), fg);
    t.FGColor = fg;
    t.PutStr("\r\nChannels\r\n");
    auto rooms = [&](const std::vector<std::string>& list, std::uint64_t colour) {
      t.FGColor = colour;
      for (const auto& n : list) {
        auto it = Channels.find(Lower(n));
        // Rooms that name a remote machine are left out of the list.
        if (it != Channels.end() && !it->second.remint_host().empty()) continue;
        t.PutStr(" " + PrintableText(n, true) + "\r\n");
      }
    };
    rooms(JList, 15);
    rooms(NJList, fg);
    t.FGColor = fg;
  });
}

void ChatClient::DrawInput() {
  InWindow("input", input_, true, [this](types::TextBuffer& t) {
    t.FGColor = static_cast<std::uint64_t>(Fg(kInput));
    t.BGColor = static_cast<std::uint64_t>(Bg(kInput));
    t.ClearScreenWindow();
    t.HomeCursorWindow();
    const std::string prompt = GetPrompt();
    t.PutStr(prompt);
    const int promptLen = static_cast<int>(runestring::Cast(prompt).Runes.size());
    const int len = static_cast<int>(InputBuffer.Data.size());
    // With a width of 24, a prompt of 6 characters and ViewPos 0, at most 17 characters are drawn,
    // in columns 6 to 22. A longer line is seen through this gap, which ViewPos moves along.
    const int end = std::min(len, InputWidth + ViewPos - promptLen - 1);
    for (int i = ViewPos; i < end; ++i) {
      t.FGColor = InputBuffer.Colour[static_cast<std::size_t>(i)] & 15;
      t.Put(static_cast<std::uint64_t>(InputBuffer.Data[static_cast<std::size_t>(i)]));
    }
    // The cursor's column counts from the visible start: with the same prompt, position 20 in a
    // line scrolled by 5 is column 21.
    t.GotoXYWindow(promptLen + InsertPos - ViewPos, 0);
    t.FGColor = static_cast<std::uint64_t>(Fg(kInput));
  });
}

void ChatClient::DrawLog() {
  if (!ScrollBack || ScrollBack->SuppressDraw) return;
  InWindow("chatlog", chatlog_, false, [this](types::TextBuffer& t) {
    ScrollBack->Draw(t, static_cast<int>(t.EY - t.SY + 1), ChatlogFG(), ChatlogBG());
  });
}

void ChatClient::Console(const std::string& text) {
  if (!ScrollBack) return;
  // A message leaves its last line open, so a notice starts its own line first. The colours are
  // set again because a name may have changed them.
  if (ScrollBack->edit->Column > 0) ScrollBack->Printf("\r\n");
  ScrollBack->edit->InsBGColor = ChatlogBG();
  ScrollBack->edit->InsFGColor = ChatlogFG();
  ScrollBack->Printfr(text);
  ScrollBack->GotoBottom();
  DrawLog();
}

void ChatClient::AddToBacklog(const MessageDetails& m) {
  if (!ScrollBack) return;
  ChatBuffer& b = *ScrollBack;
  // Printfw drops the line break at the end of a message as white space. The line therefore stays
  // open until the next message or notice closes it here, and the log ends without a blank row.
  if (b.edit->Column > 0) b.Printf("\r\n");
  b.edit->InsBGColor = ChatlogBG();
  b.edit->InsFGColor = NameColour(m.creator());
  b.Printf(fmt::Sprintf(m.is_action() ? "* %s " : "<%s> ", m.creator()));
  b.edit->InsBGColor = ChatlogBG();
  b.edit->InsFGColor = ChatlogFG();
  b.Printfw(m.message() + "\r\n");
  b.GotoBottom();
  DrawLog();
}

int ChatClient::GetColor(const std::string& title) {
  std::vector<editor::GridItem> items;
  for (int n = 0; n < 16; ++n) items.push_back({15, n, n, "  "});
  // The chooser reads keys itself. While it is open the feeder must leave them in the slot's
  // buffer, or they would end up in the input line.
  keyFeederDisable = true;
  if (txt_ != nullptr) {
    txt_->FGColor = 15, txt_->BGColor = 0;
    txt_->SetWindow(0, 0, 79, 47);
  }
  // The result is the colour chosen, or -1 for none. The chooser draws over the whole screen, so
  // the caller has to paint the log again.
  const int r = ScrollBack ? ScrollBack->edit->GridChooser(title, items, 22, 9, 4, 2) : -1;
  keyFeederDisable = false;
  return r;
}

int ChatClient::GetCharacter(const std::string& title) {
  std::vector<editor::GridItem> items;
  for (int c = 1024; c < 1152; ++c) {
    runestring::RuneString glyph;
    glyph.Runes.push_back(c);
    items.push_back({15, 0, c, glyph.String()});
  }
  keyFeederDisable = true;
  if (txt_ != nullptr) {
    txt_->FGColor = 15, txt_->BGColor = 0;
    txt_->SetWindow(0, 0, 79, 47);
  }
  const int r = ScrollBack ? ScrollBack->edit->GridChooser(title, items, 22, 4, 3, 2) : -1;
  keyFeederDisable = false;
  return r;
}

// --- rooms and pushes

void ChatClient::fetchChats() {
  // Time and wish are reset before the request, so a failed fetch also waits for the gap and is
  // not repeated at once. Pushes that arrive later can ask for a new one.
  lastRefresh_ = Clock::now();
  refreshWanted_ = false;
  auto c = Service();
  if (!c) return;
  auto a = c->FetchChats();
  if (!a.message || a.error) return;
  // An answer without any room keeps the old lists.
  if (a.message->joined().empty() && a.message->notjoined().empty()) return;
  JList.clear();
  NJList.clear();
  // The new tables are built aside and moved in when complete. Channels is keyed by the lower-case
  // name, while Joined and the two lists use the name as the service spells it, so look a room up
  // accordingly.
  std::map<std::string, ChatDetails> channels;
  std::map<std::string, bool> joined;
  for (const auto& r : a.message->joined()) {
    joined[r.name()] = true;
    channels[Lower(r.name())] = r;
    JList.push_back(r.name());
  }
  for (const auto& r : a.message->notjoined()) {
    channels[Lower(r.name())] = r;
    NJList.push_back(r.name());
  }
  std::sort(JList.begin(), JList.end());
  std::sort(NJList.begin(), NJList.end());
  Joined = std::move(joined);
  Channels = std::move(channels);
  {
    std::lock_guard l(inbox_->mu);
    inbox_->known.clear();
    // A room counts as known for pushes only while it has active users; Handle drops those of the
    // others.
    for (const auto& [name, d] : Channels) inbox_->known[d.chat_id()] = !d.active_users().empty();
  }
  DrawSidebar();
  checkSubs();
  DrawInput();
}

void ChatClient::checkSubs() {
  auto c = Service();
  if (!c) return;
  // Every room gets a message after each fetch, joined or not, so the subscriptions are set again
  // as a whole and no record of earlier ones is needed.
  for (const auto& [name, d] : Channels) {
    const std::string topic = Topic(d.chat_id());
    (void)c->SendBundle(Joined.contains(d.name()) ? "SUB" : "USB", api::Bytes(topic.begin(), topic.end()), true);
  }
}

Error ChatClient::JoinChat(const std::string& name) {
  // The list is fetched first, so a room created a moment ago can be joined too.
  fetchChats();
  auto it = Channels.find(Lower(name));
  if (it == Channels.end()) return Error("Join failed: not existing");
  if (name.starts_with("@") && !RemoteMode) return Error("Join failed: chat unavailable");
  // Marked before checkSubs, which subscribes the rooms found in Joined. Without this it would
  // unsubscribe the room that is about to be joined.
  Joined[it->second.name()] = true;
  checkSubs();
  auto c = Service();
  if (!c) return Error("Not connected");
  auto a = c->JoinChat(it->second.chat_id());
  if (!a.message || a.error) return a.error ? a.error : Error("i/o error");
  // The details go to the table at once: the join never waits on a lane
  // that only this task empties.
  chatapi::BroadcastChatDetails d;
  d.set_chat_id(a.message->chat_id());
  *d.mutable_details() = a.message->details();
  ChannelBuffer[name] = {a.message->backlog().begin(), a.message->backlog().end()};
  // Set before the details are applied: a changed topic is reported through showChatMessage, which
  // accepts messages of the current room only. LoadBacklog comes afterwards because it empties the
  // pane.
  CurrentChannel = name;
  ApplyDetails(d);
  DrawSidebar();
  DrawTitle();
  LoadBacklog();
  // In remote mode the title has room for the name only, so the topic is written to the log.
  if (RemoteMode) Console(fmt::Sprintf("Channel topic is: %s\r\n", PrintableText(a.message->details().topic(), true)));
  return {};
}

void ChatClient::LoadBacklog() {
  if (!ScrollBack) return;
  ScrollBack->Empty();
  // Holds back one repaint for each message; the log is painted once at the end. The buffer is
  // walked backwards, so its first entry becomes the bottom line.
  ScrollBack->SuppressDraw = true;
  const auto& list = ChannelBuffer[CurrentChannel];
  for (auto it = list.rbegin(); it != list.rend(); ++it) AddToBacklog(*it);
  ScrollBack->SuppressDraw = false;
  DrawLog();
  DrawTitle();
  DrawInput();
}

Error ChatClient::LeaveChat(const std::string& name) {
  auto it = Channels.find(Lower(name));
  if (it == Channels.end()) return Error("Leave failed: not existing");
  auto c = Service();
  if (!c) return Error("Not connected");
  auto a = c->LeaveChat(it->second.chat_id());
  if (a.error) return a.error;
  // Fetched before the next room is chosen, so that JList no longer offers the one just left.
  fetchChats();
  // Leaving a room that is not on show needs no change of the windows below.
  if (name != CurrentChannel) return {};
  if (!JList.empty()) {
    CurrentChannel = JList.front();
    (void)JoinChat(CurrentChannel);
  } else {
    CurrentChannel.clear();
    if (ScrollBack) {
      ScrollBack->Empty();
      ScrollBack->Printfr("You are not joined to a chat. Join with /join <name>.\r\n");
    }
  }
  DrawSidebar();
  DrawTitle();
  DrawInput();
  DrawLog();
  return {};
}

void ChatClient::general() {
  if (!RemoteMode) {
    if (!JList.empty()) (void)JoinChat(JList.front());
    return;
  }
  auto it = Channels.find(Lower(StartChat));
  if (it == Channels.end() || it->second.remint_host().empty()) return;
  // A copy, because JoinChat fetches the rooms and replaces the whole table, which would leave the
  // iterator pointing at nothing.
  const ChatDetails room = it->second;
  (void)JoinChat(StartChat);
  const std::string host = room.remint_host();
  const std::int64_t port = room.remint_port();
  // The host and port go to the connect operation as values, never into a
  // program line: a host holding quotes or braces would run its own code.
  if (!SafeRemote(host, port)) {
    Console(fmt::Sprintf("Refused remote machine %s:%d: not a host and port\r\n", PrintableText(host), port));
    return;
  }
  Console(fmt::Sprintf("Connecting to %s:%d\r\n", host, port));
  interfaces::Producable* p = e_.As<interfaces::SlotWiring>().GetProducer();
  if (p == nullptr) return;
  p->Activate(1);
  const interfaces::SlotRoles target = p->GetInterpreter(1);
  auto* run = target.Get<interfaces::ExecutionControl>();
  if (run == nullptr) return;
  (void)run->Bootstrap("fp", true);
  if (auto connect = plus::NewCommand("PlusConnect")) {
    connect->SetEntity(target);
    types::TokenList args;
    args.Push(types::NewToken(types::TokenType::STRING, host));
    args.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(port)));
    const int slot = target.Get<interfaces::ProcessorHost>()->GetMemIndex();
    // Slots count from 0 here, and the command is given the number one higher: slot 1 is passed as
    // 2.
    args.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(slot + 1)));
    if (Error err = connect->FunctionExecute(&args)) Console(fmt::Sprintf("Connect failed: %s\r\n", err.message()));
  }
  // The slot beside shows its machine once it runs: the one-second tick
  // arranges the screens again in remote mode.
  PositionScreens();
}

void ChatClient::showChatMessage(const MessageDetails& m) {
  // A message for another room is neither shown nor stored; its backlog comes with the next join.
  // While the current room is not in the table there is nothing to compare, which lets the
  // greeting through before the first fetch.
  if (auto it = Channels.find(Lower(CurrentChannel)); it != Channels.end() && it->second.chat_id() != m.chat_id())
    return;
  ChannelBuffer[CurrentChannel].push_back(m);
  AddToBacklog(m);
  DrawInput();
}

void ChatClient::HandleMessage(const std::string& kind, const std::string& payload) {
  Handle(*inbox_, kind, payload);
}

void ChatClient::Handle(Inbox& in, const std::string& kind, const std::string& payload) {
  // Takes the lock for the look-up alone and lets it go before Offer takes it again. Holding it
  // across both would block for ever.
  auto known = [&](std::int32_t id) {
    std::lock_guard l(in.mu);
    auto it = in.known.find(id);
    return it != in.known.end() && it->second;
  };
  auto other = [&](const std::string& user) {
    std::lock_guard l(in.mu);
    return user != in.self;
  };
  if (kind == "KMB") {
    chatapi::BroadcastChatMessage m;
    // A payload that does not parse, lacks its content or belongs to an unknown room is dropped
    // without a word.
    if (!m.ParseFromString(payload) || !m.has_message() || !known(m.chat_id())) return;
    in.Offer(in.message, kMessageLane, m.message());
  } else if (kind == "KTB") {
    chatapi::BroadcastChatDetails d;
    if (!d.ParseFromString(payload) || !d.has_details() || !known(d.chat_id())) return;
    in.Offer(in.details, kRoomLane, std::move(d));
  } else if (kind == "KJB" || kind == "KLB" || kind == "KAB") {
    chatapi::BroadcastChatLeave r;  // the join has the same fields
    if (!r.ParseFromString(payload) || !known(r.chat_id())) return;
    PushedRoom p{r.chat_id(), r.username()};
    // Our own away notice is shown, but our own joining and leaving are not: those two pass the
    // test on the user name first.
    if (kind == "KAB") in.Offer(in.away, kRoomLane, std::move(p));
    else if (other(r.username())) in.Offer(kind == "KJB" ? in.join : in.part, kRoomLane, std::move(p));
  }
}

void ChatClient::ApplyDetails(const chatapi::BroadcastChatDetails& d) {
  const std::string key = Lower(d.details().name());
  // The old topic is compared before the entry is replaced below. A room seen for the first time
  // has no old topic and brings no message.
  if (auto it = Channels.find(key); it != Channels.end() && it->second.topic() != d.details().topic()) {
    MessageDetails m;
    m.set_chat_id(d.chat_id());
    m.set_message("has changed the topic to: " + d.details().topic());
    m.set_creator(d.user());
    m.set_is_action(true);
    showChatMessage(m);
  }
  Channels[key] = d.details();
  {
    std::lock_guard l(inbox_->mu);
    inbox_->known[d.details().chat_id()] = !d.details().active_users().empty();
  }
  DrawTitle();
  DrawSidebar();
}

// Only notes the wish. Pass fetches once the gap since the last fetch is over, so a burst of
// twenty messages costs one request instead of twenty.
void ChatClient::RefreshSoon() { refreshWanted_ = true; }

// --- the loop

void ChatClient::LeaveScrollback() {
  if (!InScrollback) return;
  InScrollback = false;
  if (ScrollBack) ScrollBack->GotoBottom();
  DrawLog();
  DrawTitle();
  DrawInput();
}

void ChatClient::InsertChar(std::int32_t ch) {
  const auto at = InputBuffer.Data.begin() + InsertPos;
  // Characters and colours are two lists with one entry each per position. They must be changed
  // together, or every colour behind this point would belong to the wrong character.
  InputBuffer.Data.insert(at, ch);
  InputBuffer.Colour.insert(InputBuffer.Colour.begin() + InsertPos, static_cast<std::uint32_t>(InsColour));
  InputRight();
}

Error ChatClient::Post(const std::string& text, bool action) {
  auto c = Service();
  if (!c) return Error("Not connected");
  auto a = c->PostChatMessage(channelDetails().chat_id(), text, action);
  if (a.message && !a.error) return {};
  return a.error ? a.error : Error("i/o error");
}

void ChatClient::Refused(const Error& err, const editor::HRec* line) {
  // The line stays (or comes back) for another try; the log says why.
  if (line != nullptr && InputBuffer.Data.empty() && !line->Data.empty()) {
    // Put back only if the input line is still empty, so text typed in the meantime is not
    // overwritten. The cursor then walks to the end, which scrolls the view along with it.
    InputBuffer = *line;
    InsertPos = 0;
    ViewPos = 0;
    while (InsertPos < static_cast<int>(InputBuffer.Data.size())) InputRight();
  }
  Console(fmt::Sprintf("Not sent: %s\r\n", err.message()));
  DrawInput();
}

void ChatClient::HandleKey(std::int32_t key) {
  if (key == kReturn) {
    if (InputBuffer.Data.empty()) return;
    LeaveScrollback();
    const std::string text = SentText(InputBuffer.Data, InputBuffer.Colour);
    if (InputBuffer.Data.front() == '/') {
      // The command takes a copy of the line with it, so the input can be cleared at once and
      // still be restored if the service refuses.
      processChatCommand(text, InputBuffer);
      InputClear();
      return;
    }
    // Outside a room nothing is sent, and the text stays on the input line.
    if (channelDetails().chat_id() < 1) return;
    // A line the service did not take stays on the input line.
    if (Error err = Post(text, false)) Refused(err, nullptr);
    else InputClear();
    return;
  }
  if (key == kEsc) {
    InScrollback = false;
    if (ScrollBack) ScrollBack->GotoBottom();
    DrawLog();
    DrawTitle();
    DrawInput();
    return;
  }
  if (key == kUp || key == kDown) {
    // The first press only enters scrollback; the view moves from the second one on. Going down
    // may overshoot the last line, which Draw corrects.
    if (InScrollback && ScrollBack) {
      auto& v = ScrollBack->edit->Voffset;
      if (key == kUp && v > 0) --v;
      if (key == kDown && v < ScrollBack->Lines()) ++v;
    }
    InScrollback = true;
    DrawLog();
    DrawTitle();
    DrawInput();
    return;
  }
  LeaveScrollback();
  if (key == kDel) {
    if (InsertPos > 0) {
      InputBuffer.Data.erase(InputBuffer.Data.begin() + InsertPos - 1);
      InputBuffer.Colour.erase(InputBuffer.Colour.begin() + InsertPos - 1);
      InputLeft();
    }
  } else if (key == kLeft) {
    InputLeft();
  } else if (key == kRight) {
    InputRight();
  } else if (key == kColourPicker) {
    const int c = GetColor("Select text color");
    // The chooser has drawn over the log. A result of -1 means that nothing was picked, and the
    // colour stays as it was.
    DrawLog();
    if (c != -1) InsColour = c;
  } else if (key == kSymbolPicker) {
    const int c = GetCharacter("Select symbol");
    DrawLog();
    // The line holds InputMax characters at most, symbols too.
    if (c != -1 && static_cast<int>(InputBuffer.Data.size()) < InputMax) InsertChar(c);
  } else if (Typed(key)) {
    if (static_cast<int>(InputBuffer.Data.size()) < InputMax) InsertChar(key);
  }
}

void ChatClient::processChatCommand(const std::string& text, const editor::HRec& line) {
  ChatCommand c;
  // Drops the slash. The rest is split at every single space, so two spaces in a row give an empty
  // word. Joining the words again restores the spacing: "a  b" becomes "a", "" and "b" and then "a
  // b".
  const std::string rest = text.empty() ? text : text.substr(1);
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    std::size_t sp = rest.find(' ', at);
    words.push_back(rest.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  c.Verb = words.front();
  c.Args.assign(words.begin() + 1, words.end());
  // The command goes before every key typed after its Return.
  {
    std::lock_guard l(inbox_->mu);
    UserItem item;
    item.command = std::move(c);
    item.line = line;
    inbox_->user.push_front(std::move(item));
  }
  inbox_->cv.notify_all();
}

void ChatClient::HandleCommand(const ChatCommand& c, const editor::HRec* line) {
  const std::string verb = Lower(c.Verb);
  auto joinedArgs = [&] {
    std::string s;
    for (std::size_t i = 0; i < c.Args.size(); ++i) s += (i ? " " : "") + c.Args[i];
    return s;
  };
  const ChatDetails d = channelDetails();
  if (verb == "?" || verb == "help") {
    Help();
  } else if (verb == "me" || verb == "topic") {
    if (d.chat_id() < 1) return;
    Error err;
    if (verb == "me") {
      err = Post(joinedArgs(), true);
    } else if (auto svc = Service()) {
      auto a = svc->ChangeChatTopic(d.chat_id(), joinedArgs());
      if (!a.message || a.error) err = a.error ? a.error : Error("i/o error");
    } else {
      err = Error("Not connected");
    }
    // A refused text goes back to the input line with the colours it was typed in, which is why
    // the line travels with the command.
    if (err) Refused(err, line);
    else InputClear();
  } else if (verb == "join") {
    if (c.Args.empty() || RemoteMode) return;
    if (Channels.contains(Lower(c.Args[0]))) (void)JoinChat(c.Args[0]);
    else Console(fmt::Sprintf("Invalid channel: %s.\r\n", c.Args[0]));
  } else if (verb == "part") {
    if (!RemoteMode) (void)LeaveChat(CurrentChannel);
  } else if (verb == "quit") {
    // Ends nothing by itself: the loop in Run and the key feeder both see the flag and finish
    // their current round.
    running = false;
  } else if (verb == "away") {
    if (auto it = Channels.find(Lower(CurrentChannel)); it != Channels.end())
      if (auto svc = Service()) (void)svc->AwayChat(it->second.chat_id());
  } else if (verb == "users") {
    if (auto it = Channels.find(Lower(CurrentChannel)); it != Channels.end()) {
      Console("Users:");
      for (const auto& u : it->second.active_users()) Console("* " + PrintableText(u));
      for (const auto& u : it->second.inactive_users()) Console("- " + PrintableText(u));
    }
  } else {
    if (ScrollBack) {
      ScrollBack->edit->InsBGColor = ChatlogBG();
      ScrollBack->edit->InsFGColor = ChatlogFG();
    }
    Console(fmt::Sprintf("\r\nUnknown command /%s\r\nType /? to see commands.\r\n", verb));
  }
}

void ChatClient::InputClear() {
  InputBuffer.Data.clear();
  InputBuffer.Colour.clear();
  InsertPos = ViewPos = 0;
  // A colour picked for one line does not carry over to the next.
  InsColour = 15;
  DrawInput();
}

void ChatClient::InputLeft() {
  if (InsertPos > 0) {
    --InsertPos;
    // The view follows only when the cursor would leave it on the left.
    if (InsertPos < ViewPos) ViewPos = InsertPos;
  }
  DrawInput();
}

void ChatClient::InputRight() {
  if (InsertPos < static_cast<int>(InputBuffer.Data.size())) {
    ++InsertPos;
    // With a width of 24 and a name of three letters l is 6. ViewPos stays 0 up to position 18 and
    // becomes 1 at position 19, so the line scrolls by one for each further character.
    const int l = static_cast<int>(runestring::Cast(plus::online::Username()).Runes.size()) + 3;
    if (InputWidth + ViewPos - l < InsertPos) ViewPos = InsertPos + l - InputWidth;
  }
  DrawInput();
}

void ChatClient::Help() {
  if (!ScrollBack) return;
  ScrollBack->edit->InsBGColor = ChatlogBG();
  ScrollBack->edit->InsFGColor = ChatlogFG();
  for (const char* line : {"", "", "Parlavo help:", "/me <text>         ", "  Perform action.", "/join <channel>    ",
                           "  Join named channel.", "/part              ", "  Leave current channel.",
                           "/quit              ", "  Quit parlavo.", "/topic <message>   ", "  Set channel topic.",
                           "/users", "  List active/away users.", "/help or /?        ", "  Show this help.", ""})
    ScrollBack->Printfr(std::string(line) + "\r");
  ScrollBack->GotoBottom();
  DrawLog();
}

// Turns a colour per character into codes placed where something changes. If the second letter of
// "ab" has colour 9, the result is a, 0xE109, b, 0xE10F. The low four bits are the text colour,
// 0x100 is inverse and bits 16 to 18 are the shade; the background is not sent.
editor::RuneLine ChatClient::Recombine(const editor::RuneLine& data, const std::vector<std::uint32_t>& colour) {
  editor::RuneLine out;
  std::uint32_t fg = 15, shade = 0;
  bool inverse = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint32_t c = i < colour.size() ? colour[i] : 15;
    if ((c & 15) != fg) {
      fg = c & 15;
      out.push_back(static_cast<std::int32_t>(0xE100 + fg));
    }
    if (((c >> 16) & 7) != shade) {
      shade = (c >> 16) & 7;
      out.push_back(static_cast<std::int32_t>(0xE120 + shade));
    }
    if (((c & 0x100) != 0) != inverse) {
      // Inverse has a single code that switches it over, so the current state has to be tracked;
      // colour and shade have one code per value.
      inverse = !inverse;
      out.push_back(0xE200);
    }
    out.push_back(data[i]);
  }
  // Everything is set back at the end, so the formatting does not run on into what follows the
  // text.
  if (inverse) out.push_back(0xE200);
  if (fg != 15) out.push_back(0xE10F);
  if (shade != 0) out.push_back(0xE120);
  return out;
}

std::string ChatClient::SentText(const editor::RuneLine& data, const std::vector<std::uint32_t>& colour) {
  runestring::RuneString r;
  r.Runes = Recombine(data, colour);
  // The codes leave as escapes in plain text. Printf undoes them when the message comes back.
  return utils::Escape(r.String());
}

void ChatClient::ServeUser() {
  UserItem item;
  {
    std::lock_guard l(inbox_->mu);
    if (inbox_->user.empty()) return;
    // The item is moved out and the lock released before it is handled, because a command line
    // takes the same lock to queue itself. The wake-up is for a feeder waiting for room in the
    // lane.
    item = std::move(inbox_->user.front());
    inbox_->user.pop_front();
  }
  inbox_->cv.notify_all();
  if (item.command) {
    HandleCommand(*item.command, &item.line);
  } else {
    HandleKey(item.key);
  }
  DrawInput();
}

void ChatClient::Pass(std::chrono::milliseconds wait) {
  enum Source { kUser, kMessage, kDetails, kJoin, kPart, kAway, kLong, kSecond, kRefresh };
  Inbox& in = *inbox_;
  auto now = Clock::now();
  // Sleeps until the earliest of the given wait, the two timers and a refresh that is due. A new
  // item or the closing of the inbox ends the sleep early.
  auto until = std::min({now + wait, nextLong_, nextSecond_});
  if (refreshWanted_) until = std::min(until, lastRefresh_ + refreshGap);
  std::vector<Source> ready;
  {
    std::unique_lock l(in.mu);
    in.cv.wait_until(l, until, [&] { return in.Any() || in.closed; });
    if (!in.user.empty()) ready.push_back(kUser);
    if (!in.message.empty()) ready.push_back(kMessage);
    if (!in.details.empty()) ready.push_back(kDetails);
    if (!in.join.empty()) ready.push_back(kJoin);
    if (!in.part.empty()) ready.push_back(kPart);
    if (!in.away.empty()) ready.push_back(kAway);
  }
  // The time is read again, since the sleep may have brought a timer due.
  now = Clock::now();
  if (now >= nextLong_) ready.push_back(kLong);
  if (now >= nextSecond_) ready.push_back(kSecond);
  if (refreshWanted_ && now >= lastRefresh_ + refreshGap) ready.push_back(kRefresh);
  if (ready.empty()) return;
  static thread_local std::minstd_rand pick{std::random_device{}()};
  // One source is served per call, picked at random among those ready. A lane that never runs
  // empty therefore cannot keep the keys or the timers waiting for good.
  const Source s = ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(pick)];
  // The lane is still filled although the lock was released in between: others only add to it, and
  // this loop alone removes.
  auto take = [&](auto& lane) {
    std::lock_guard l(in.mu);
    auto item = std::move(lane.front());
    lane.pop_front();
    return item;
  };
  auto action = [&](const PushedRoom& p, const char* text) {
    MessageDetails m;
    m.set_chat_id(p.ChatId);
    m.set_message(text);
    m.set_creator(p.Username);
    m.set_is_action(true);
    showChatMessage(m);
    RefreshSoon();
    DrawInput();
  };
  switch (s) {
    case kUser:
      ServeUser();
      break;
    case kMessage: {
      auto m = take(in.message);
      RefreshSoon();
      showChatMessage(m);
      DrawInput();
      break;
    }
    case kDetails:
      ApplyDetails(take(in.details));
      DrawInput();
      break;
    case kJoin:
      action(take(in.join), "is here");
      break;
    case kPart:
      action(take(in.part), "has left");
      break;
    case kAway:
      action(take(in.away), "is away");
      break;
    case kLong:
      nextLong_ = now + 600s;
      fetchChats();
      break;
    case kSecond:
      nextSecond_ = now + 1s;
      CheckPalette();
      if (RemoteMode) PositionScreens();
      break;
    case kRefresh:
      fetchChats();
      break;
  }
}

void ChatClient::KeyFeeder() {
  memory::MemoryMap* mm = e_.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = e_.As<interfaces::ProcessorHost>().GetMemIndex();
  while (running && mm != nullptr) {
    // While the world is stopped keys stay in the slot's buffer and no menu
    // opens: the chat's loop is parked, and a freeze then sees the keys.
    if (e_.As<interfaces::Pacing>().IsWaitingForWorld()) {
      std::this_thread::sleep_for(16ms);
      continue;
    }
    // Looks before taking: the key must stay in the slot's buffer while a chooser is open.
    if (!keyFeederDisable && memory::InputView(*mm).KeyBufferPeek(slot) != 0) {
      const auto key = static_cast<std::int32_t>(memory::InputView(*mm).KeyBufferGet(slot));
      std::unique_lock l(inbox_->mu);
      // The key has already left the slot's buffer. If the lane is still full after 16 ms, the key
      // is lost, but the feeder is free again to see the chat end.
      inbox_->cv.wait_for(l, 16ms, [&] { return inbox_->user.size() < kKeyLane || !running; });
      if (inbox_->user.size() < kKeyLane) {
        UserItem item;
        item.key = key;
        inbox_->user.push_back(std::move(item));
        l.unlock();
        inbox_->cv.notify_all();
      }
      continue;
    }
    if (memory::ControlView(*mm).IntGetSlotMenu(slot)) {
      if (auto hook = interpreter::MenuHook.Get()) hook(e_);
      // The request is cleared after the menu has closed, so one request opens it once.
      memory::ControlView(*mm).IntSetSlotMenu(slot, 0);
    }
    std::this_thread::sleep_for(16ms);
  }
}

void ChatClient::Run() {
  apple2helpers::MonitorPanel(e_, true);
  apple2helpers::TEXTMAX(e_);
  if (auto* layer = apple2helpers::GETHUD(e_, "MONI"); layer != nullptr && layer->Control)
    txt_ = layer->Control.get();
  Init();
  const auto slot = static_cast<std::size_t>(std::clamp(e_.As<interfaces::ProcessorHost>().GetMemIndex(), 0, 9));
  auto& meta = interpreter::DisableMetaMode[slot];
  const bool metaWas = meta.load();
  meta.store(true);
  // Every way out after this point has to pass through here, so that the slot gets its former
  // setting back and the panel is switched off.
  auto end = [&] {
    meta.store(metaWas);
    apple2helpers::MonitorPanel(e_, false);
    Done();
  };
  if (plus::online::Username() == "system") {
    apple2helpers::MonitorPanel(e_, false);
    for (std::int32_t c : runestring::Cast("\r\nPlease sign in to Quorvane to use the \r\nchat.\r\n").Runes)
      apple2helpers::RealPut(e_, c);
    end();
    return;
  }
  // Without the monitor layer there is no screen to chat on.
  if (!ScrollBack) {
    end();
    return;
  }
  {
    // Our name is set before the first fetch. Until then no room is known and pushes are dropped,
    // so none is ever compared with an empty name.
    std::lock_guard l(inbox_->mu);
    inbox_->self = plus::online::Username();
  }
  // Must be set before the thread starts, because the feeder's loop ends as soon as it finds the
  // flag false.
  running = true;
  feeder_ = std::thread([this] { KeyFeeder(); });
  MessageDetails hello;
  hello.set_creator("parlavo");
  hello.set_message("Connecting to chat...");
  showChatMessage(hello);
  fetchChats();
  general();
  DrawInput();
  ScrollBack->edit->InsBGColor = ChatlogBG();
  ScrollBack->edit->InsFGColor = ChatlogFG();
  Console("Welcome to Parlavo!\r\nType /? for help.\r\n");
  const auto now = Clock::now();
  nextLong_ = now + 600s;
  nextSecond_ = now + 1s;
  while (running) {
    e_.As<interfaces::Pacing>().ParkWhileStopped();
    Pass(250ms);
    if (e_.As<interfaces::ProcessorHost>().VM() != nullptr && e_.As<interfaces::ProcessorHost>().VM()->IsDying()) running = false;
  }
  // The feeder reads this object and wakes through the inbox, so it has to end before anything is
  // taken down.
  if (feeder_.joinable()) feeder_.join();
  end();
}

void ChatClient::Done() {
  {
    std::lock_guard l(inbox_->mu);
    // Closed first: a push that arrives while the handlers are being removed is refused and not
    // queued for a loop that has ended.
    inbox_->closed = true;
  }
  if (linked_)
    for (const char* kind : {"KMB", "KTB", "KJB", "KLB", "KAB"}) (void)linked_->SetPushHandler(kind, nullptr);
  linked_.reset();
  if (RemoteMode)
    if (interfaces::Producable* p = e_.As<interfaces::SlotWiring>().GetProducer())
      if (const interfaces::SlotRoles slot1 = p->GetInterpreter(1))
        if (auto* target = slot1.Get<interfaces::RemoteControl>()) target->EndRemote();
  // Cleared only after the remote session was ended, which is done in remote mode alone. With the
  // mode off, PositionScreens then hides the second layer and centres the first.
  RemoteMode = false;
  PositionScreens();
}

}  // namespace ambrel::chat
