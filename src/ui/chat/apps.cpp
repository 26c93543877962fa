/*
 * Runs the chat or the forum browser as a local object for the length of one call, so nothing is
 * kept between two openings and the caller waits meanwhile.
 */
#include "ui/chat/apps.h"

#include "ui/chat/chat.h"
#include "ui/forumtool/forum.h"

namespace ambrel::chat {

namespace {
class FrontEnds final : public plus::CommunityApps {
 public:
  void RunChat(const interfaces::FullScreen& e, const std::string& room) override {
    ChatClient chat(e, room);
    chat.Run();
  }
  void RunForum(const interfaces::FullScreen& e, int forum) override {
    forumtool::ForumApp app(e, forum);
    app.Run();
  }
};
}  // namespace

std::shared_ptr<plus::CommunityApps> NewCommunityApps() { return std::make_shared<FrontEnds>(); }

}  // namespace ambrel::chat
