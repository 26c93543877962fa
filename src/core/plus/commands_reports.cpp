// Bug and feature reports in the online service's report store: creating
// one (a bug with the slot's run state and listing attached), commenting,
// closing and loading its listing back, and the two full-screen screens
// over them: the list of the user's reports and the view of one report.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "core/editor/editor.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/plus/online.h"
#include "core/plus/reports.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/compress.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace reports {

using filerecord::BugReport;

namespace {
filerecord::Time Now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Fills up with spaces but never cuts: "Open" at width 10 gets six spaces, while a longer text
// stays whole and pushes the columns after it to the right.
std::string Pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
}  // namespace

std::string ListText(const std::vector<BugReport>& list) {
  if (list.empty()) return "No bugs either created by or assigned to you.\r\n";
  // The widths repeat those of the Pad calls below; change both, or the headings drift from their
  // columns.
  std::string out = fmt::Sprintf("%-5s %-10s %-10s %-3s %-3s %-40s\r\n", "ID", "State", "Assigned", "Com", "Att",
                                 "Summary");
  for (const BugReport& r : list)
    out += Pad(std::to_string(r.DefectID), 5) + " " + Pad(filerecord::String(r.State), 10) + " " +
           Pad(r.Assigned, 10) + " " + Pad(std::to_string(r.Comments.size()), 3) + " " +
           Pad(std::to_string(r.Attachments.size()), 3) + " " + Pad(r.Summary, 40) + "\r\n";
  return out;
}

std::string DateText(filerecord::Time t) {
  // Rounds down, so the fraction is never negative, even for a time before 1970.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = buf;
  const auto micros = (t - secs).count();
  if (micros > 0) {
    std::string f = std::to_string(micros);
    // Padded to six digits before the trailing zeros go: 1500 microseconds become "001500" and
    // print as ".0015", where the bare number would read ".15". A whole second prints no fraction.
    f.insert(0, 6 - std::min<std::size_t>(6, f.size()), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + " +0000 UTC";
}

std::string ViewText(const BugReport& r) {
  std::string body;
  for (std::size_t i = 0; i < r.Body.size(); ++i) {
    if (r.Body[i] == '\n') body += '\r';
    body += r.Body[i];
  }
  std::string out = "ID        : " + std::to_string(r.DefectID) + "\r\n" + "Summary   : " + r.Summary + "\r\n" +
                    "State     : " + filerecord::String(r.State) + "\r\n" + "Assigned  : " + r.Assigned + "\r\n" +
                    "Created by: " + r.Creator + "\r\n" + "Program   : " + r.Filename + "\r\n" +
                    "Path      : " + r.Filepath + "\r\n" + "Date      : " + DateText(r.Created) + "\r\n" +
                    "Body      : " + body + "\r\n";
  if (r.Body.empty()) out += "(none)\r\n";
  for (std::size_t i = 0; i < r.Comments.size(); ++i) {
    const auto& c = r.Comments[i];
    out += "\r\nComment #" + std::to_string(i + 1) + " by " + c.User + " at " + DateText(c.Created) + "\r\n" +
           "   " + c.Content + "\r\n";
  }
  return out;
}

// Fills in the caller's texts, the current user, the time, and the name and path from the slot's
// file record. State and assignee keep their defaults, and attachments are left to the caller.
BugReport NewReport(interfaces::SlotFiles& e, filerecord::BugType type, const std::string& summary,
                    const std::string& body) {
  BugReport r;
  r.Type = type;
  r.Summary = summary;
  r.Body = body;
  r.Creator = online::Username();
  r.Created = Now();
  auto record = e.GetFileRecord();
  r.Filename = record["FileName"];
  r.Filepath = record["FilePath"];
  return r;
}

}  // namespace reports

namespace {

using filerecord::BugReport;
using filerecord::BugState;
using filerecord::BugType;

// The content is gzipped here, so whoever reads it must expand it, as PlusBugLoad does for the
// listing.
filerecord::BugAttachment Attachment(const std::string& name, const std::vector<std::uint8_t>& data) {
  filerecord::BugAttachment a;
  a.Name = name;
  a.Content = utils::GZIPBytes(data);
  a.Created = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return a;
}

std::string KindName(BugType t) { return filerecord::String(t); }

// The report commands act as statements only; an expression gets 1.
class PlusReportCommand : public PlusCommand {
 protected:
  PlusReportCommand(const char* name, std::initializer_list<Param> params) {
    Configure(name, std::string(name) + "{}");
    Named(params);
  }
  virtual void Act() = 0;
  Error Work(TokenList&) override {
    if (!Query) Act();
    // Cleared after Act, so that the 1 is the only value left whatever the action did.
    Stack->Clear();
    PushOne();
    return {};
  }
};

class PlusBugCreate final : public PlusReportCommand {
 public:
  // The type is fixed on construction: the table makes one command for bugs and, through its own
  // factory, one for features.
  explicit PlusBugCreate(BugType type = BugType::Bug)
      : PlusReportCommand("BUGCREATE", {{"summary", TokenType::STRING, ""},
                                        {"body", TokenType::STRING, ""},
                                        {"capture", TokenType::NUMBER, "1"}}),
        Type(type) {}
  const BugType Type;

 protected:
  void Act() override {
    const std::string summary = TextOf("summary");
    if (summary.empty()) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr("Please include a summary at least");
      return;
    }
    BugReport r = reports::NewReport(*Interpreter.Get<interfaces::SlotFiles>(), Type, summary, TextOf("body"));
    // Capture defaults to 1, so a bug carries the run state and the listing unless the caller
    // gives 0. A feature request carries neither, whatever capture says.
    if (IntOf("capture") != 0 && Type == BugType::Bug) {
      r.Attachments.push_back(Attachment("Compressed run state", Interpreter.Get<interfaces::RecordingControl>()->FreezeBytes()));
      const std::string listing = Interpreter.Get<interfaces::ProgramStore>()->GetCode().String();
      // PlusBugLoad finds the attachment by this exact name, so the two must stay the same.
      r.Attachments.push_back(Attachment("LISTING", std::vector<std::uint8_t>(listing.begin(), listing.end())));
    }
    (void)online::SendReport(r);
  }
};

class PlusBugComment final : public PlusReportCommand {
 public:
  PlusBugComment()
      : PlusReportCommand("BUGCOMMENT", {{"id", TokenType::NUMBER, "0"}, {"comment", TokenType::STRING, ""}}) {}

 protected:
  void Act() override {
    auto r = online::FetchReport(*Interpreter.Get<interfaces::TextOutput>(), IntOf("id"));
    if (!r) return;
    const std::string comment = TextOf("comment");
    if (comment.empty()) return;
    r->Comments.push_back(online::Comment(comment));
    (void)online::SendReport(*r);
  }
};

class PlusBugClose final : public PlusReportCommand {
 public:
  PlusBugClose()
      : PlusReportCommand("BUGCLOSE", {{"id", TokenType::NUMBER, "0"}, {"comment", TokenType::STRING, ""}}) {}

 protected:
  void Act() override {
    auto r = online::FetchReport(*Interpreter.Get<interfaces::TextOutput>(), IntOf("id"));
    if (!r) return;
    const std::string comment = TextOf("comment");
    if (comment.empty()) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr("You can't close a bug with a comment.");
      return;
    }
    // The comment and the new state travel in one update, so the store does not get one without
    // the other.
    r->Comments.push_back(online::Comment(comment));
    r->State = BugState::Closed;
    (void)online::SendReport(*r);
  }
};

// Loads a report's listing as the program. A listing that is no gzip
// stream, or that would expand past the limit, leaves the program alone.
class PlusBugLoad final : public PlusReportCommand {
 public:
  PlusBugLoad() : PlusReportCommand("BUGLOAD", {{"id", TokenType::NUMBER, "0"}}) {}

 protected:
  void Act() override {
    auto r = online::FetchReport(*Interpreter.Get<interfaces::TextOutput>(), IntOf("id"));
    if (!r) return;
    // Points into r->Attachments, so r must stay alive and unchanged until the text is expanded.
    // With several listings the last one wins, as the loop does not stop at a match.
    const filerecord::BugAttachment* listing = nullptr;
    for (const auto& a : r->Attachments)
      if (a.Name == "LISTING") listing = &a;
    if (listing == nullptr) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr("No listing attached.");
      return;
    }
    // The limit is on the expanded size, since a small gzip stream can grow very large. An
    // incomplete result is refused too, so that half a listing is not loaded.
    const utils::Expanded text = utils::UnGZIPBytesLimited(listing->Content, online::kListingLimit);
    if (!text.complete || text.truncated) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr(text.truncated ? "Listing too large.\r\n" : "Listing is not a gzip stream.\r\n");
      return;
    }
    // The text must be in the feed buffer before the load command runs. The checks above come
    // first, so a refused listing does not reach the buffer.
    Interpreter.Get<interfaces::TextInput>()->SetFeedBuffer(std::string(text.bytes.begin(), text.bytes.end()));
    TokenList name;
    name.Push(types::NewToken(TokenType::STRING, "!"));
    if (Error e = online::RunDialectCommand(Interpreter, "load", name, true)) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr(e.message() + "\r\n");
      return;
    }
    Interpreter.Get<interfaces::TextOutput>()->PutStr("Loaded listing.\r\n");
  }
};

constexpr std::int32_t kQuit = 0xE081, kFixed = 0xE076, kClose = 0xE073, kAssign = 0xE071;
constexpr std::int32_t kPageUp = 0xE004, kPageDown = 0xE005;

void SetColours(editor::CoreEdit& ed) {
  ed.BarBG = 1, ed.BarFG = 15, ed.BGColor = 8, ed.FGColor = 15;
}

void TraceMove(int x, int y) { fmt::Printf("Mouse at (%d, %d)\n", x, y); }

// Both a command and the screen that PlusBugList opens: Work shows the report given by id, while
// the list calls Show directly. The object listens to its own editor for mouse moves.
class PlusBugShow final : public PlusCommand, public editor::CoreEditListener {
 public:
  PlusBugShow() {
    Configure("EXIT", "EXIT{}");
    Named({{"id", TokenType::NUMBER, "0"}});
  }

  // The view of report `id` on the interpreter's screen, until Quit.
  void Show(const editor::FullScreen& e, std::int64_t id) {
    auto r = online::FetchReport(e.As<interfaces::TextOutput>(), id);
    if (!r) return;
    bug_ = *r;
    apple2helpers::MonitorPanel(e, true);
    apple2helpers::TEXTMAX(e);
    auto ed = editor::NewCoreEdit(e, "", reports::ViewText(bug_), false, true);
    SetColours(*ed);
    // The editor gets a plain pointer to this object. The editor is local to Show, so it goes away
    // before the object does.
    ed->EventHandler = this;
    ed->Title = "View Bug #" + std::to_string(id) + " - Esc + E(x)it, (c)omment, c(l)ose, (r)eassign";
    ed->AddHook(kQuit, "Quit", [](editor::CoreEdit& x) { x.Done(); });
    (void)ed->Run();
    apple2helpers::MonitorPanel(e, false);
  }

  void OnMouseMove(editor::CoreEdit& ed, int x, int y) override {
    TraceMove(x, y);
    if (y < 1 || y > 45) return;
    const int line = y + ed.Voffset - 1;
    if (line < static_cast<int>(ed.Content.size())) {
      ed.GotoLine(line);
      ed.Display();
    }
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) Show(Interpreter, IntOf("id"));
    Stack->Clear();
    PushOne();
    return {};
  }

 private:
  BugReport bug_;
};

// Refresh fills list_ and the editor text, OnEditorMove turns the cursor line into selected_, and
// keys and hooks act on that selection. list_ and the text must be renewed together, or a line
// would stand for another report.
class PlusBugList final : public PlusCommand, public editor::CoreEditListener {
 public:
  explicit PlusBugList(BugType type = BugType::Bug) : Type(type) { Configure("EXIT", "EXIT{}", 1, 1); }
  const BugType Type;

  void Refresh() {
    // Emptied first, so without a client or after a failed fetch the screen shows the empty-list
    // notice and not old entries.
    list_.clear();
    if (auto c = online::Current())
      if (auto l = c->GetBugList(Type)) list_ = *l;
    if (edit_) {
      // The cursor is put back by hand after the text is replaced. OnEditorMove then works out the
      // selection again, as the list may have become shorter.
      const int line = edit_->Line, column = edit_->Column;
      edit_->SetText(reports::ListText(list_));
      edit_->GotoLine(line);
      edit_->GotoColumn(column);
      OnEditorMove(*edit_);
    }
  }

  void OnEditorMove(editor::CoreEdit& ed) override {
    const int line = ed.Line;
    if (line >= 1 && line <= static_cast<int>(list_.size())) {
      selected_ = line - 1;
      ed.Title = KindName(Type) + fmt::Sprintf(" list (%d selected) - Enter: SHOW",
                                               list_[static_cast<std::size_t>(selected_)].DefectID);
    } else {
      selected_ = -1;
      ed.Title = KindName(Type) + " list - None selected";
    }
  }

  bool OnEditorKeypress(editor::CoreEdit& ed, std::int32_t key) override {
    if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
    if (selected_ < 0) return false;
    if (key == 13) {
      show_->Show(ed.Int, Selected().DefectID);
      // Show switches the monitor panel off when it ends, so it is switched on again for the list.
      // Refresh then picks up changes made meanwhile.
      apple2helpers::MonitorPanel(ed.Int, true);
      Refresh();
    } else if (key == 'c') {
      Close("Bug closed by " + online::Username());
    } else if (key == 'o') {
      Change(BugState::Open, "State changed to Open");
    } else if (key == 'f') {
      Change(BugState::Progress, "State changed to In-Progress");
    } else if (key == 't') {
      Change(BugState::Retest, "State changed to Retest");
    }
    return false;
  }

  void OnMouseMove(editor::CoreEdit&, int x, int y) override { TraceMove(x, y); }

  void OnMouseClick(editor::CoreEdit& ed, bool left, bool right) override {
    fmt::Printf("Mouse Buttons at (%v, %v)\n", left, right);
    if (!left) return;
    memory::MemoryMap* mm = ed.Int.As<interfaces::ProcessorHost>().GetMemoryMap();
    const int slot = ed.Int.As<interfaces::ProcessorHost>().GetMemIndex();
    const int y = ed.MY;
    // Row 0 pages up, rows 1 to 45 pick a line, and the rows below page down.
    if (y == 0) {
      if (mm) memory::InputView(*mm).KeyBufferAdd(slot, kPageUp);
    } else if (y <= 45) {
      const int line = y + ed.Voffset - 1;
      if (line < static_cast<int>(ed.Content.size())) {
        fmt::Println("Clicky");
        ed.GotoLine(line);
        OnEditorMove(ed);
        // Queues an Enter key instead of opening the report here, so a click takes the same path
        // through OnEditorKeypress as a typed Enter. OnEditorMove has just set the selection it
        // will use.
        if (mm) memory::InputView(*mm).KeyBufferAdd(slot, 13);
      }
    } else if (mm) {
      memory::InputView(*mm).KeyBufferAdd(slot, kPageDown);
    }
  }

 protected:
  Error Work(TokenList&) override {
    if (!show_) show_ = std::make_shared<PlusBugShow>();
    const auto full = Interpreter.Take<interfaces::FullScreen>();
    if (!full) return Error("NO FULL SCREEN");
    const interfaces::FullScreen& e = *full;
    apple2helpers::MonitorPanel(e, true);
    apple2helpers::TEXTMAX(e);
    edit_ = editor::NewCoreEdit(e, "", "", false, true);
    SetColours(*edit_);
    // The editor must exist by now, as Refresh leaves out the text and the selection while edit_
    // is null.
    Refresh();
    edit_->EventHandler = this;
    edit_->Title = KindName(Type) + " list ";
    edit_->AddHook(kQuit, "Quit", [](editor::CoreEdit& x) { x.Done(); });
    edit_->AddHook(kFixed, "Fixed", [this](editor::CoreEdit&) {
      Change(BugState::Fixed, "State changed to Fixed");
    });
    edit_->AddHook(kClose, "Close", [this](editor::CoreEdit&) { Close("Bug closed by " + online::Username()); });
    edit_->AddHook(kAssign, "Assign", [this](editor::CoreEdit& x) {
      if (selected_ < 0) return;
      ReAssign(x.GetCRTLine("Reassign to: "));
    });
    (void)edit_->Run();
    edit_.reset();
    apple2helpers::MonitorPanel(e, false);
    PushOne();
    return {};
  }

 private:
  // Valid only while selected_ is not negative, which callers check first. The reference does not
  // outlive the next Refresh, which replaces list_.
  BugReport& Selected() { return list_[static_cast<std::size_t>(selected_)]; }

  // Applies the change to the selected report, sends it and fetches anew.
  void Update(const std::function<void(BugReport&)>& change) {
    if (selected_ < 0) return;
    // The change is made to a copy and sent, while list_ shows only what the service returns on
    // Refresh. A report that could not be sent thus does not appear as changed.
    BugReport r = Selected();
    change(r);
    (void)online::SendReport(r);
    Refresh();
  }
  void Change(BugState state, const std::string& comment) {
    Update([&](BugReport& r) {
      r.State = state;
      // A change of state also assigns the report to the current user; Close leaves the assignee
      // alone.
      r.Assigned = online::Username();
      r.Comments.push_back(online::Comment(comment));
    });
  }
  void Close(const std::string& comment) {
    Update([&](BugReport& r) {
      r.State = BugState::Closed;
      r.Comments.push_back(online::Comment(comment));
    });
  }
  void ReAssign(const std::string& user) {
    Update([&](BugReport& r) { r.Assigned = user; });
  }

  std::unique_ptr<editor::CoreEdit> edit_;
  std::vector<BugReport> list_;
  int selected_ = -1;
  std::shared_ptr<PlusBugShow> show_;
};

}  // namespace

void AddReportTypes(ConstructorTable& t) {
  t["PlusBugCreate"] = Make<PlusBugCreate>;
  // The feature commands reuse the bug classes with another type. They need a lambda of their own
  // to pass that type to the constructor.
  t["PlusFeatureCreate"] = [] { return std::shared_ptr<PlusCommand>(std::make_shared<PlusBugCreate>(BugType::Feature)); };
  t["PlusBugComment"] = Make<PlusBugComment>;
  t["PlusBugClose"] = Make<PlusBugClose>;
  t["PlusBugLoad"] = Make<PlusBugLoad>;
  t["PlusBugShow"] = Make<PlusBugShow>;
  t["PlusBugList"] = Make<PlusBugList>;
  t["PlusFeatureList"] = [] { return std::shared_ptr<PlusCommand>(std::make_shared<PlusBugList>(BugType::Feature)); };
}

}  // namespace ambrel::plus
