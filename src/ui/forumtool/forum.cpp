/*
 * Runs the online service's forums on a slot's text layer: a main menu leads to a forum's post
 * list, from there to a paged reader, and from both to a full-screen editor for new posts and
 * replies. Run repeats the main menu until running is cleared or the slot's machine is dying. The
 * post list and the reader call each other, since a message's replies open as another list. The
 * prompt methods don't act themselves: they return an ActionList, and displayMessagePaged carries
 * it out in order. Requests go through Request, and forum names, authors, subjects and bodies pass
 * PrintableText before they are drawn.
 */
#include "ui/forumtool/forum.h"

#include <algorithm>
#include <optional>

#include "api/client.h"
#include "core/dialect/applesoft/editor_statements.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/producable.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/plus/online.h"
#include "fmt/format.h"
#include "host/clipboard.h"
#include "ui/forumtool/text.h"
#include "ui/forumtool/tree.h"
#include "utils/text.h"

namespace ambrel::forumtool {

namespace {

using editor::CoreEdit;

constexpr std::int32_t kChars = 0xE075, kSave = 0xE07F, kQuit = 0xE081, kRedo = 0xE089,
                       kUndo = 0xE08A;

// The client is looked up anew for a request, not kept in the app, so a later sign-in or sign-out
// takes effect at the next request.
std::shared_ptr<api::Client> Service() { return plus::online::Current(); }

// A request's answer, or "Not connected" without a client.
template <class M, class F>
api::Answer<M> Request(F&& request) {
  // The local shared pointer keeps the client alive until the request returns, even if the current
  // client is replaced meanwhile. Callers therefore see a missing connection as an ordinary failed
  // answer and need no check of their own.
  auto c = Service();
  if (!c) return {std::nullopt, Error("Not connected")};
  return request(*c);
}

std::string Upper(const std::string& s) { return utils::ToUpper(s); }

std::string Lower(const std::string& s) { return utils::AsciiLower(s); }

// Splits at '\n' and returns at least one element: "a\nb\n" gives "a", "b" and an empty last line,
// and empty text gives one empty line. A '\r' before the break stays in its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      return out;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

// One row of the post list. The widths pad but don't cut: number 12 by "bob" at depth 2 puts the
// subject 8 + 1 + 16 + 1 + 2 = 28 characters in, while a name over 16 characters pushes the
// subject right. A negative depth counts as 0, because converted to size_t it would ask for an
// enormous string.
std::string PostLine(int number, const std::string& creator, int depth, const std::string& subject) {
  return fmt::Sprintf("%-8d %-16s %s%-30s\r\n", number, PrintableText(creator),
                      std::string(static_cast<std::size_t>(std::max(depth, 0)), ' '),
                      FitSubject(PrintableText(subject, true)));
}

// The fetch's error is dropped on purpose: Forums then stays unset, the main menu lists no forums,
// and fetchUnreadMessages tries the fetch again. txt_ is borrowed from the layer, not owned, and
// stays null without a TEXT layer.
ForumApp::ForumApp(const interfaces::FullScreen& e, std::int32_t forum) : CurrentForumID(forum), e_(e) {
  if (auto* layer = apple2helpers::GETHUD(e, "TEXT"); layer != nullptr && layer->Control)
    txt_ = layer->Control.get();
  (void)fetchForums();
}

Error ForumApp::fetchForums() {
  auto a = Request<forumapi::FetchForumsResponse>([](api::Client& c) { return c.FetchForums(); });
  if (!a.message) return a.error ? a.error : Error("i/o error");
  // The table is filled on the side and moved in whole, so a failed fetch leaves the previous list
  // in place. It is keyed by forum id, which also sets the order of the main menu; if an id comes
  // twice, the later record wins.
  std::map<std::int32_t, forumapi::ForumDetails> table;
  for (const auto& f : a.message->forums()) table[f.forum_id()] = f;
  Forums = std::move(table);
  return {};
}

// Without a text layer the output is dropped, so callers needn't check txt_. The colour stays set
// on the layer afterwards and holds for whatever is written next without a colour of its own.
void ForumApp::Out(int colour, const std::string& text) {
  if (txt_ == nullptr) return;
  txt_->FGColor = static_cast<std::uint64_t>(colour);
  txt_->PutStr(text);
}

// For text that came from the service. The app's own strings, with their "\r\n", go straight to
// Out.
void ForumApp::OutText(int colour, const std::string& text) { Out(colour, PrintableText(text)); }

// "system" is the user name that stands for nobody signed in here. That case returns before the
// screen or the input settings are touched, so there is nothing to restore.
void ForumApp::Run() {
  if (plus::online::Username() == "system") {
    e_.As<interfaces::TextOutput>().PutStr("Please sign in to Quorvane to use the\r\nforums.\r\n");
    return;
  }
  apple2helpers::TEXTMAX(e_);
  // The line input's editor clears the screen as it is made.
  line_ = editor::NewCoreEdit(e_, "", "", false, false);
  // The layer is looked up again because the constructor may have run before it was there. If it
  // is still missing, the earlier pointer is kept.
  if (auto* layer = apple2helpers::GETHUD(e_, "TEXT"); layer != nullptr && layer->Control)
    txt_ = layer->Control.get();
  // Text from the service never reaches the DOS: Control-D is a glyph.
  const bool special = e_.As<interfaces::TextInput>().IsIgnoreSpecial();
  // The old value is put back after the loop. A dying machine leaves the loop by break, not by
  // return, so that restore runs in this case too.
  e_.As<interfaces::TextInput>().SetIgnoreSpecial(true);
  running = true;
  while (running) {
    mainMenu();
    if (e_.As<interfaces::ProcessorHost>().VM() != nullptr && e_.As<interfaces::ProcessorHost>().VM()->IsDying()) break;
  }
  e_.As<interfaces::TextInput>().SetIgnoreSpecial(special);
}

std::string ForumApp::GetCRTLine(const std::string& prompt) {
  if (!line_) {
    // Made outside Run (the reader alone): the screen stays as it is.
    if (txt_ != nullptr) txt_->SaveState();
    line_ = editor::NewCoreEdit(e_, "", "", false, false);
    if (txt_ != nullptr) txt_->RestoreState();
  }
  // When the slot has a producer with a memory callback for it, the callback runs before each line
  // is read. Either may be absent, so both are tested.
  if (auto producer = e_.As<interfaces::SlotWiring>().GetProducer(); producer != nullptr)
    if (auto post = producer->GetMemoryCallback(e_.As<interfaces::ProcessorHost>().GetMemIndex())) post(e_.As<interfaces::ProcessorHost>().GetMemIndex());
  return line_->GetCRTLine(prompt);
}

std::string ForumApp::Ask(const std::string& prompt) {
  if (txt_ != nullptr) txt_->FGColor = kPromptColour;
  return GetCRTLine(prompt);
}

// Asks until an answer matches an option and returns it as typed, so callers must accept both
// cases of a letter. Hidden options are left out of the listing but still accepted. An empty
// answer becomes def; if def is empty too, it matches no key and the question is put again.
std::string ForumApp::optionMenu(const std::string& title, std::vector<MenuOption> options, bool showMenu,
                                 const std::string& prompt, bool showKeys, const std::string& def,
                                 bool addHelp, bool blankLines) {
  if (addHelp) options.push_back({"?", "Show help", true});
  Out(kPromptColour, "\r\n");
  if (showMenu) Out(kTitleColour, title + "\r\n");
  std::string ask = prompt;
  if (showKeys) {
    ask += "(";
    for (std::size_t i = 0; i < options.size(); ++i) ask += (i ? "," : "") + options[i].Key;
    ask += ") ";
  }
  if (!def.empty()) ask += "[" + def + "]";
  ask += ": ";
  // The outer loop draws the listing, the inner one just repeats the question. An unknown answer
  // therefore doesn't scroll the whole menu past again, while "?" does bring it back.
  for (;;) {
    Out(kPromptColour, "\r\n");
    if (showMenu) {
      for (const auto& o : options)
        if (!o.Hide) Out(kMenuColour, fmt::Sprintf("[%2s] %s\r\n", o.Key, o.Description));
      if (blankLines) Out(kMenuColour, "\r\n");
    }
    std::string answer;
    for (;;) {
      Out(kPromptColour, "\r\n");
      answer = Ask(ask);
      if (answer.empty()) answer = def;
      // The lower-case form of a key is accepted as well: key "Q" takes "Q" and "q".
      const bool known = std::any_of(options.begin(), options.end(), [&](const MenuOption& o) {
        return answer == o.Key || answer == Lower(o.Key);
      });
      if (known) break;
      // Without this test a dying machine that yields no valid answer would hold the loop forever.
      // mainMenu passes an empty def, which matches none of its branches, so control falls back to
      // Run, and its own test ends the loop.
      if (e_.As<interfaces::ProcessorHost>().VM() != nullptr && e_.As<interfaces::ProcessorHost>().VM()->IsDying()) return def;
    }
    if (answer == "?" && addHelp) continue;
    return answer;
  }
}

// The numbers shown are positions, not forum ids. With forums 3 and 9 the menu offers 1 and 2, and
// the answer "2" opens ids[1], which is forum 9.
void ForumApp::mainMenu() {
  std::vector<MenuOption> options{{"N", "NEW MESSAGES   Shows new messages in ALL forums", true}};
  std::vector<std::int32_t> ids;
  if (Forums) {
    for (const auto& [id, f] : *Forums) {
      ids.push_back(id);
      options.push_back({std::to_string(ids.size()),
                         fmt::Sprintf("%-20s %-30s", PrintableText(Upper(f.name())), PrintableText(f.description()))});
    }
  }
  options.push_back({"Q", fmt::Sprintf("%-20s %-30s", "QUIT", "Exit the forums"), true});
  const std::string answer = optionMenu("Ambrel Forums", options, true,
                                        "Choose forum by # or type [N] for new messages", false, "", true, true);
  if (answer == "N" || answer == "n") {
    checkUnreadMessages();
  } else if (answer == "Q" || answer == "q") {
    running = false;
  } else {
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (answer == std::to_string(i + 1)) displayForumPosts(ids[i], -1);
  }
}

// Opens the messages under parent; the main menu passes -1 for the forum's top list. An id not in
// Forums is ignored, which also guards the at() below.
void ForumApp::displayForumPosts(std::int32_t forum, std::int32_t parent) {
  if (!Forums || !Forums->contains(forum)) return;
  Out(kTitleColour, "\r\n" + PrintableText(Upper(Forums->at(forum).name())) + " FORUM\r\n");
  CurrentForumID = forum;
  auto a = Request<forumapi::FetchMessagesResponse>(
      [&](api::Client& c) { return c.FetchForumMessages(forum, parent); });
  if (!a.message || a.error) {
    Out(kPromptColour, "No messages\r\n");
    return;
  }
  displayPostList(forum, parent, std::vector<ForumMessage>(a.message->messages().begin(), a.message->messages().end()));
}

// The list is taken by value because this method replaces it, with a fresh fetch or with search
// results. desc and threaded are members instead, so the chosen order carries over to the next
// list opened.
void ForumApp::displayPostList(std::int32_t forum, std::int32_t parent, std::vector<ForumMessage> list) {
  // On failure the old list stays, so the user keeps something to read.
  auto refresh = [&] {
    auto a = Request<forumapi::FetchMessagesResponse>(
        [&](api::Client& c) { return c.FetchForumMessages(forum, parent); });
    if (a.message && !a.error) list.assign(a.message->messages().begin(), a.message->messages().end());
  };
  for (;;) {
    // The tree is rebuilt for each redraw from the flat list. shown copies the messages out of it,
    // and a flat view uses depth 0 so that no row is indented.
    RootNode tree;
    for (const auto& m : list) tree.PlaceMsg(m);
    tree.Desc = desc;
    tree.Order();
    std::vector<std::pair<ForumMessage, int>> shown;
    for (const MsgNode* n : tree.GetAll()) shown.emplace_back(n->Message, threaded ? n->Depth() : 0);
    // The flat view sorts by creation time across threads. The sort is stable, so posts with equal
    // times keep the order the tree gave them, in both directions.
    if (!threaded)
      std::stable_sort(shown.begin(), shown.end(), [this](const auto& a, const auto& b) {
        return desc ? b.first.created() < a.first.created() : a.first.created() < b.first.created();
      });
    // Keyed by the number as text, so that a typed answer can be looked up directly. It is rebuilt
    // with each redraw, since the same number may mean another post after a new order or fetch.
    std::map<std::string, ForumMessage> numbers;
    Out(kListColour, "\r\n");
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto& [m, depth] = shown[i];
      numbers[std::to_string(i + 1)] = m;
      Out(kListColour, PostLine(static_cast<int>(i + 1), m.creator(), depth, m.subject()));
    }
    Out(kListColour, "\r\n");
    bool redraw = false;
    while (!redraw) {
      const std::string answer = forumMenu(numbers);
      // Single letters are folded to upper case for the tests below. Longer answers stay as they
      // are, and a single digit isn't changed by toupper.
      const std::string a = answer.size() == 1 ? std::string(1, static_cast<char>(std::toupper(answer[0]))) : answer;
      if (a == "A") {
        desc = false;
        redraw = true;
      } else if (a == "D") {
        desc = true;
        redraw = true;
      } else if (a == "T") {
        threaded = !threaded;
        redraw = true;
      } else if (a == "N") {
        (void)fetchUnreadForForum(forum);
        return;
      } else if (a == "Q") {
        return;
      } else if (a == "P") {
        // The post goes under this list's parent, so posting from a list of replies adds a reply
        // to that message. Leaving the editor without saving sends nothing and returns to the
        // prompt.
        const std::string subject = Ask("Enter Subject: ");
        auto text = editMessage("");
        if (!text.ok()) continue;
        auto r = Request<forumapi::PostMessageResponse>(
            [&](api::Client& c) { return c.PostMessage(forum, parent, subject, text.value()); });
        if (!r.message || r.error) {
          Out(kPromptColour, fmt::Sprintf("Failed to post message: %s\r\n", (r.error ? r.error : Error("i/o error")).message()));
          continue;
        }
        Out(kPromptColour, "Posted message.\r\n");
        refresh();
        redraw = true;
      } else if (a == "S") {
        const std::string term = Ask("Search for: ");
        auto r = Request<forumapi::SearchForumResponse>(
            [&](api::Client& c) { return c.SearchForumMessages(forum, term); });
        if (!r.message || r.error) {
          Out(kPromptColour, fmt::Sprintf("Failed to search: %s\r\n", (r.error ? r.error : Error("i/o error")).message()));
          continue;
        }
        // The results take the place of the list, so A, D and T then reorder the results. L or
        // another refresh brings the forum's posts back.
        list.assign(r.message->messages().begin(), r.message->messages().end());
        redraw = true;
      } else if (auto it = numbers.find(answer); it != numbers.end()) {
        (void)displayMessagePaged(it->second, [this] { return pagingPromptScan(); },
                                  [this] { return eomPromptMsg(); });
        // Reading a post doesn't fetch the list again; the same posts are drawn anew with the same
        // numbers.
        redraw = true;
      } else {
        // L, M and everything else fetch the list again.
        refresh();
        redraw = true;
      }
      if (e_.As<interfaces::ProcessorHost>().VM() != nullptr && e_.As<interfaces::ProcessorHost>().VM()->IsDying()) return;
    }
  }
}

// Returns a command letter as typed, a number that is on the list, or "L". Empty and unknown
// answers become "L", which refetches: with 5 posts shown, "99" does the same as L. Just "?" stays
// in the loop.
std::string ForumApp::forumMenu(const std::map<std::string, ForumMessage>& numbers) {
  for (;;) {
    Out(kPromptColour, "\r\n");
    const std::string answer = Ask("[ADTLMNSP, # or  ? for Help]: ");
    if (answer == "?") {
      Out(kMenuColour, "\r\n");
      for (const char* line : {"[A]scending order by date/time\r\n", "[D]escending order by date/time\r\n",
                                "[T]hreaded list view\r\n", "[L]ist unread messages and choose by number\r\n",
                                "[M]ark all messages read\r\n", "[N]ew messages in forum\r\n",
                                "[S]earch for messages\r\n", "[P]ost a new message\r\n",
                                "[Q]uit forum and return to main menu\r\n"})
        Out(kMenuColour, line);
      continue;
    }
    if (answer.size() == 1 && std::string("ADTLMNSPQadtlmnspq").find(answer[0]) != std::string::npos)
      return answer;
    if (numbers.contains(answer)) return answer;
    return "L";
  }
}

// --- the reader

ForumAction ForumApp::displayMessagePaged(ForumMessage m, const Prompt& paging, const Prompt& eom) {
  // Each pass shows one message. A second pass comes about when the user asks for the parent,
  // which replaces m; that is why m is taken by value.
  for (;;) {
    Out(kPromptColour, "\r\n");
    OutText(kListColour, m.subject());
    Out(kListColour, "\r\n");
    std::string forumName;
    if (Forums)
      if (auto it = Forums->find(m.forum_id()); it != Forums->end()) forumName = it->second.name();
    OutText(kPromptColour, "Posted by " + m.creator() + " " + Age(m.created()) + " in " + forumName);
    Out(kPromptColour, "\r\n");
    // Paging counts wrapped lines, not the body's own, so one long paragraph can fill several
    // pages.
    const auto lines = Lines(Wrap(m.body(), 72));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0 && i % 40 == 0) {
        // Order in the list matters: {ActionMarkRead, ActionNextMessage} marks the message and
        // then leaves, whereas ActionNextMessage alone leaves it unmarked, because the marking
        // after the last line is never reached.
        for (ForumAction a : paging()) {
          if (a == ActionMarkRead) {
            (void)Request<forumapi::MarkMessageResponse>(
                [&](api::Client& c) { return c.MarkMessageRead(m.forum_id(), m.message_id()); });
          } else if (a == ActionNextMessage || a == ActionPreviousMessage || a == ActionQuit) {
            return a;
          }
        }
      }
      const std::string& line = lines[i];
      // The prefix that picks the quote colour is tested on the wrapped line, so a wrapped line
      // without "> " gets the body colour.
      OutText(line.size() >= 2 && line.starts_with("> ") ? kQuoteColour : kBodyColour, line);
      Out(kBodyColour, "\r\n");
    }
    // Having reached the end counts as read: the message is marked before the prompt, whatever is
    // answered there. The result of the marking is ignored, so a failure doesn't stop the reader.
    Out(kPromptColour, "\r\nEnd of message\r\n\r\n");
    (void)Request<forumapi::MarkMessageResponse>(
        [&](api::Client& c) { return c.MarkMessageRead(m.forum_id(), m.message_id()); });
    // again repeats the prompt after a reply the service didn't take, without showing the message
    // anew. restart leaves the prompt and shows the parent. If neither is set, the message is
    // finished and ActionContinue is returned.
    bool again = true;
    bool restart = false;
    while (again && !restart) {
      again = false;
      if (txt_ != nullptr) txt_->FGColor = kPromptColour;
      for (ForumAction a : eom()) {
        if (a == ActionReply) {
          Error failed;
          // Both conditions are needed: Reply also returns false when the user leaves the editor
          // without saving, and that is no failure to report.
          if (!Reply(m, failed) && failed) {
            Out(kPromptColour, fmt::Sprintf("Failed to post reply: %s\r\n", failed.message()));
            again = true;
            break;
          }
        } else if (a == ActionViewReplies) {
          auto r = Request<forumapi::FetchMessagesResponse>(
              [&](api::Client& c) { return c.FetchForumMessages(m.forum_id(), m.message_id()); });
          if (!r.message || r.error) {
            Out(kPromptColour, "\r\nFailed to fetch replies.");
            return ActionContinue;
          }
          if (r.message->messages().empty()) {
            Out(kPromptColour, "\r\nNo replies.");
            return ActionContinue;
          }
          // Opens the replies as a list with this message as parent. That list can open the reader
          // again, so the calls nest as deep as the user follows a thread; when it returns, this
          // reader is done as well.
          displayPostList(m.forum_id(), m.message_id(),
                          std::vector<ForumMessage>(r.message->messages().begin(), r.message->messages().end()));
        } else if (a == ActionParent) {
          // A parent id of 0 or less means the message starts a thread, so no request is made.
          if (m.parent_id() <= 0) {
            Out(kPromptColour, "\r\nNo parent message.");
            return ActionContinue;
          }
          auto r = Request<forumapi::FetchMessageResponse>(
              [&](api::Client& c) { return c.FetchMessage(m.forum_id(), m.parent_id()); });
          if (!r.message || r.error) {
            Out(kPromptColour, "\r\nFailed to fetch parent message.");
            return ActionContinue;
          }
          // The outer loop then shows the parent like any other message, including marking it
          // read.
          m = r.message->message();
          restart = true;
          break;
        } else if (a == ActionSkipForum) {
          return ActionSkipForum;
        }
      }
    }
    if (!restart) return ActionContinue;
  }
}

// Three outcomes: true when posted; false with failed set when the request went wrong; false with
// failed untouched when the edit was aborted.
bool ForumApp::Reply(const ForumMessage& m, Error& failed) {
  // The prefix isn't stacked: "Hi" becomes "Re: Hi", and "Re: Hi" stays. The test is
  // case-sensitive, so "re: Hi" becomes "Re: re: Hi".
  const std::string subject =
      m.subject().size() >= 4 && m.subject().starts_with("Re: ") ? m.subject() : "Re: " + m.subject();
  const std::string answer = Ask("Quote message in reply [Y/n]? ");
  // Enter counts as yes. Any answer but an empty one, "y" or "Y" starts with an empty editor.
  auto text = editMessage(answer.empty() || Lower(answer) == "y" ? Quote(m.body()) : "");
  if (!text.ok()) return false;
  auto r = Request<forumapi::PostMessageResponse>(
      [&](api::Client& c) { return c.PostMessage(m.forum_id(), m.message_id(), subject, text.value()); });
  if (!r.message || r.error) {
    failed = r.error ? r.error : Error("i/o error");
    return false;
  }
  Out(kPromptColour, "Posted reply.\r\n");
  return true;
}

// Unlike the prompts at the end of a message, this one asks again on an unknown answer, so a stray
// key can't skip the rest of the text. Because of that it needs the test for a dying machine,
// which then leaves the message.
ActionList ForumApp::pagingPromptScan() {
  for (;;) {
    Out(kPromptColour, "\r\n");
    const std::string a = Lower(Ask("[CMSNQ or ?]: "));
    if (a.empty() || a == "c") return {ActionContinue};
    if (a == "m") return {ActionMarkRead, ActionNextMessage};
    if (a == "n") return {ActionNextMessage};
    if (a == "q" || a == "s") return {ActionQuit};
    if (a == "?") {
      Out(kMenuColour, "\r\n");
      for (const char* line : {"[C]ontinue reading (or Enter)\r\n", "[M]ark read and go to next message\r\n",
                                "[S]top reading and go to prompt\r\n", "[N]ext message without marking read\r\n",
                                "[Q]uit new message scan\r\n"})
        Out(kMenuColour, line);
    }
    if (e_.As<interfaces::ProcessorHost>().VM() != nullptr && e_.As<interfaces::ProcessorHost>().VM()->IsDying()) return {ActionQuit};
  }
}

// Only "?" repeats the question. An empty or unknown answer means ActionContinue, so Enter alone
// moves on.
ActionList ForumApp::eomPromptMsg() {
  for (;;) {
    Out(kPromptColour, "\r\n");
    const std::string a = Lower(Ask("[RVLPTQ or ?]: "));
    if (a == "r") return {ActionReply};
    if (a == "v") return {ActionViewReplies};
    if (a == "l") return {ActionLike};
    if (a == "p") return {ActionParent};
    if (a == "q") return {ActionQuit};
    if (a != "?") return {ActionContinue};
    Out(kMenuColour, "\r\n");
    for (const char* line : {"[R]eply to message\r\n", "[V]iew replies\r\n", "[L]ike message\r\n",
                              "[P]arent of message\r\n", "[T]hread\r\n", "[Q]uit to post list\r\n"})
      Out(kMenuColour, line);
  }
}

ActionList ForumApp::eomPromptScan() {
  for (;;) {
    Out(kPromptColour, "\r\n");
    const std::string a = Lower(Ask("[NBRLPTSMAQ or ?]: "));
    if (a == "n") return {ActionNextMessage};
    if (a == "b") return {ActionPreviousMessage};
    if (a == "r") return {ActionReply};
    if (a == "v") return {ActionViewReplies};
    if (a == "l") return {ActionLike};
    if (a == "p") return {ActionScanParent};
    // displayMessagePaged returns this action to fetchUnreadForForum, which then stops going
    // through the forum's messages.
    if (a == "s") return {ActionSkipForum};
    if (a == "m") return {ActionMarkForumRead, ActionSkipForum};
    if (a == "q") return {ActionQuit};
    if (a != "?") return {ActionContinue};
    Out(kMenuColour, "\r\n");
    for (const char* line :
         {"[N]ext message\r\n", "[B]ack to previous message\r\n", "[R]eply to message\r\n", "[V]iew replies\r\n",
          "[L]ike message\r\n", "[P]arent of message\r\n", "[T]hread\r\n",
          "[S]kip remaining messages in forum and go to next forum\r\n",
          "[M]ark all messages in forum read and go to next forum\r\n",
          "[A]ll messages in all forums marked read and quit\r\n", "[Q]uit new message scan\r\n"})
      Out(kMenuColour, line);
  }
}

// Fails just when there is no forum list, and in that case leaves UnreadMap untouched. A forum
// whose own request fails is left out of the map without spoiling the others; one with nothing
// unread gets an empty entry.
Error ForumApp::fetchUnreadMessages() {
  if (!Forums) (void)fetchForums();
  if (!Forums) return Error("No forums");
  UnreadMap.clear();
  for (const auto& [key, f] : *Forums) {
    const auto id = key;  // clang 14 cannot capture a structured binding
    auto r = Request<forumapi::FetchUnreadMessagesResponse>([&](api::Client& c) { return c.FetchForumUnread(id); });
    if (r.message && !r.error) UnreadMap[id] = std::vector<std::int32_t>(r.message->message_ids().begin(), r.message->message_ids().end());
  }
  return {};
}

void ForumApp::checkUnreadMessages() {
  if (fetchUnreadMessages()) {
    Out(kPromptColour, "No unread messages.\r\n");
    return;
  }
  // The loop walks a copy, so its iterators stay valid even if UnreadMap is changed while a forum
  // is being read.
  const auto unread = UnreadMap;
  for (const auto& [id, ids] : unread) {
    const std::string name = Forums && Forums->contains(id) ? Forums->at(id).name() : "";
    OutText(kPromptColour, fmt::Sprintf("Forum '%s' has %d unread messages", name, ids.size()));
    Out(kPromptColour, "\r\n");
    (void)fetchUnreadForForum(id);
  }
}

// Shows the forum's unread messages in the order the service listed them. A forum without an entry
// shows nothing, and a message that can't be fetched ends the run through this forum. The result
// is ActionSkipForum in all cases.
ForumAction ForumApp::fetchUnreadForForum(std::int32_t forum) {
  auto it = UnreadMap.find(forum);
  if (it == UnreadMap.end()) return ActionSkipForum;
  // Copied for the same reason as in checkUnreadMessages: the reader runs inside this loop and can
  // lead back into this method through a list of replies.
  const auto ids = it->second;
  for (std::int32_t id : ids) {
    auto r = Request<forumapi::FetchMessageResponse>([&](api::Client& c) { return c.FetchMessage(forum, id); });
    if (!r.message || r.error) {
      Out(kPromptColour, fmt::Sprintf("Unable to fetch messages (%s)\r\n", (r.error ? r.error : Error("i/o error")).message()));
      break;
    }
    if (displayMessagePaged(r.message->message(), [this] { return pagingPromptScan(); },
                            [this] { return eomPromptScan(); }) == ActionSkipForum)
      break;
  }
  return ActionSkipForum;
}

// --- the message editor

Result<std::string> ForumApp::editMessage(const std::string& initial) {
  // Cleared first because the member still holds the last edit's outcome; left at true, it would
  // make an aborted message count as saved.
  save = false;
  const int slot = e_.As<interfaces::ProcessorHost>().GetMemIndex();
  auto& meta = interpreter::DisableMetaMode[static_cast<std::size_t>(slot)];
  // The flag belongs to the slot, not to this editor, so the earlier value is remembered and put
  // back rather than simply cleared.
  const bool metaWas = meta.load();
  meta.store(true);
  e_.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  apple2helpers::MonitorPanel(e_, true);
  apple2helpers::TEXTMAX(e_);
  apple2helpers::Clearscreen(e_);
  // Within Run this is already true, and restoring it keeps it so for the menus that follow.
  // Saving it here makes the method work on its own as well.
  const bool special = e_.As<interfaces::TextInput>().IsIgnoreSpecial();
  e_.As<interfaces::TextInput>().SetIgnoreSpecial(true);
  // edit_ owns the editor and is replaced at the next call, so the reference ed is good until then
  // and the content can still be read after Run returns.
  edit_ = editor::NewCoreEdit(e_, "Please enter your message... ", initial, true, false);
  CoreEdit& ed = *edit_;
  ed.BarFG = 15, ed.BarBG = 6, ed.FGColor = 15, ed.BGColor = 0, ed.SelFG = 12, ed.SelBG = 2;
  ed.ShowSwatch = ed.ShowColor = ed.ShowOverwrite = true;
  // Quit hands save to EditorExit along with the question, while the Save hook sets save itself
  // and ends the editor without asking.
  ed.AddHook(kQuit, "Quit", [this](CoreEdit& x) {
    if (x.Changed) {
      x.Int.As<interfaces::SlotDisplay>().SetMemory(37, static_cast<std::uint64_t>(x.ReservedTop + x.Height));
      x.Int.As<interfaces::SlotDisplay>().SetMemory(36, 1);
    }
    applesoft::EditorExit(x, save, "Save and send your feedback?");
  });
  ed.AddHook(kSave, "Save", [this](CoreEdit& x) {
    save = true;
    x.Done();
  });
  applesoft::AddClipboardHooks(ed, true);
  ed.AddHook(kRedo, "Redo", applesoft::RedoAndRedraw);
  ed.AddHook(kUndo, "Undo", applesoft::UndoAndRedraw);
  ed.AddHook(kChars, "Chars", applesoft::EditorChar);
  // The editor now calls back into OnEditorKeypress and OnEditorExit below, so this object must
  // outlive its run.
  ed.EventHandler = this;
  (void)ed.Run();
  // The panel and both input settings are restored before save is looked at, so an aborted edit
  // leaves the slot in the same state as a saved one.
  apple2helpers::MonitorPanel(e_, false);
  e_.As<interfaces::TextInput>().SetIgnoreSpecial(special);
  meta.store(metaWas);
  if (!save) return Error("Edit aborted");
  std::string out;
  // Lines are joined with "\r\n" between them and none at the end: "a" and "b" give "a\r\nb".
  for (std::size_t i = 0; i < ed.Content.size(); ++i) {
    if (i > 0) out += "\r\n";
    runestring::RuneString r;
    r.Runes = ed.Content[i];
    out += r.String();
  }
  return out;
}

void ForumApp::OnEditorExit(CoreEdit& ed) { apple2helpers::Clearscreen(ed.Int); }

// Paste is handled here: the clipboard goes to the slot's input buffer rather than into the
// editor's content. An empty clipboard leaves the buffer alone, and the key doesn't reach FormKey
// in either case.
bool ForumApp::OnEditorKeypress(CoreEdit& ed, std::int32_t key) {
  if (key == 0xE00A) {
    const std::string clip = host::ReadClipboard();
    if (!clip.empty()) e_.As<interfaces::TextInput>().SetBuffer(runestring::Cast(clip));
    return true;
  }
  return applesoft::FormKey(ed, key, true);
}

}  // namespace ambrel::forumtool
