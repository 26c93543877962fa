// The forum browser: a teletype-style front end to the online service's
// forums on a slot's 80-column text screen, run by `@builtin.forum{}` on
// the slot's interpreter task until the user quits. Every piece of output
// is appended and scrolls; every choice is a line ended by Return.
//
// It lists the forums, opens one as a numbered post list (flat by time or
// as the reply tree), shows messages paged every 40 lines with a prompt at
// the end (reply, replies, parent), writes posts in the full-screen editor,
// searches and scans for unread messages. Text from the service is shown
// with its control characters left out and the interpreter's special
// characters off, so a body holding Control-D runs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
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

namespace ambrel::forumtool {

using ForumMessage = forumapi::MessageDetails;

enum ForumAction : int {
  ActionContinue = 1,
  ActionMarkRead = 2,
  ActionNextMessage = 3,
  ActionPreviousMessage = 5,
  ActionReply = 6,
  ActionViewReplies = 7,
  ActionParent = 8,
  ActionLike = 9,
  ActionScanParent = 10,
  ActionSkipForum = 11,
  ActionMarkForumRead = 13,
  ActionQuit = 15,
};
using ActionList = std::vector<ForumAction>;

struct MenuOption {
  std::string Key, Description;
  bool Hide = false;
};

// The colours of the forum's output.
inline constexpr int kTitleColour = 13, kMenuColour = 12, kPromptColour = 15, kListColour = 14,
                     kBodyColour = 7, kQuoteColour = 6;

class ForumApp : public editor::CoreEditListener {
 public:
  ForumApp(const interfaces::FullScreen& e, std::int32_t forum);

  // The whole run; at once for a client nobody signed in to.
  void Run();

  Error fetchForums();
  std::string GetCRTLine(const std::string& prompt);
  std::string optionMenu(const std::string& title, std::vector<MenuOption> options, bool showMenu,
                         const std::string& prompt, bool showKeys, const std::string& def, bool addHelp,
                         bool blankLines);
  void mainMenu();
  void displayForumPosts(std::int32_t forum, std::int32_t parent);
  void displayPostList(std::int32_t forum, std::int32_t parent, std::vector<ForumMessage> list);
  std::string forumMenu(const std::map<std::string, ForumMessage>& numbers);

  // The reader.
  using Prompt = std::function<ActionList()>;
  ForumAction displayMessagePaged(ForumMessage m, const Prompt& paging, const Prompt& eom);
  ActionList pagingPromptScan();
  ActionList eomPromptMsg();
  ActionList eomPromptScan();
  Error fetchUnreadMessages();
  void checkUnreadMessages();
  ForumAction fetchUnreadForForum(std::int32_t forum);

  // One edit of a message in the full-screen editor: the text, or "Edit
  // aborted".
  Result<std::string> editMessage(const std::string& initial);

  // The editor's listener.
  void OnEditorBegin(editor::CoreEdit& ed) override { ed.Changed = false; }
  void OnEditorExit(editor::CoreEdit& ed) override;
  bool OnEditorKeypress(editor::CoreEdit& ed, std::int32_t key) override;

  std::int32_t CurrentForumID;
  // The forum table; absent until a fetch succeeds.
  std::optional<std::map<std::int32_t, forumapi::ForumDetails>> Forums;
  std::map<std::int32_t, std::vector<std::int32_t>> UnreadMap;
  bool running = false;
  bool threaded = false;
  bool desc = false;
  bool save = false;

 private:
  // Writes a piece of output in a colour.
  void Out(int colour, const std::string& text);
  // Another user's text as it may be shown.
  void OutText(int colour, const std::string& text);
  std::string Ask(const std::string& prompt);
  bool Reply(const ForumMessage& m, Error& failed);

  interfaces::FullScreen e_;
  types::TextBuffer* txt_ = nullptr;
  // The line input's editor (never run: its prompt line only).
  std::unique_ptr<editor::CoreEdit> line_;
  std::unique_ptr<editor::CoreEdit> edit_;
};

// The post list's line: number, author, indent and fitted subject.
std::string PostLine(int number, const std::string& creator, int depth, const std::string& subject);

}  // namespace ambrel::forumtool
