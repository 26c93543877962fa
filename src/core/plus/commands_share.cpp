// Memory sharing between instances: a slot attached to another running
// instance's shared machine (the link is the interpreter's own), the
// requests handed to that link, the shared machines the online service
// knows, and the end of every link.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/interfaces/producable.h"
#include "core/interfaces/remote_control.h"
#include "core/plus/families.h"
#include "core/plus/online.h"
#include "fmt/format.h"

namespace ambrel::plus {

namespace share {

// (port - 8580) rem 8, with the sign of port - 8580.
int Channel(std::int64_t port) { return static_cast<int>((port - 8580) % 8); }

// A whole number as Go reads one: decimal or with 0x, 0o or 0b in front,
// underscores between digits; 0 for anything else; clamped to 32 bits.
std::int64_t WholeNumber(const std::string& text) {
  // Works on a copy, since the sign and the base prefix are cut off the front as they are
  // recognised.
  std::string s = text;
  bool negative = false;
  // The sign has to go before the prefix test, which looks at the first two characters; this order
  // lets "-0x10" read as -16.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  // Asks for at least one character after the prefix. A bare "0x" therefore stays decimal and
  // yields 0 when the loop meets the x. A leading zero alone does not change the base, so "010" is
  // 10.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' ||
                                      s[1] == 'b' || s[1] == 'B')) {
    base = s[1] == 'x' || s[1] == 'X' ? 16 : s[1] == 'o' || s[1] == 'O' ? 8 : 2;
    s.erase(0, 2);
  }
  // Catches text that was empty or only a sign, and an underscore at either end, which the loop
  // would otherwise let through.
  if (s.empty() || s.front() == '_' || s.back() == '_') return 0;
  std::int64_t v = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  char previous = 0;
  for (char c : s) {
    if (c == '_') {
      // Two underscores in a row reject the whole text: "1_000" is 1000 but "1__0" is 0.
      if (previous == '_') return 0;
      previous = c;
      continue;
    }
    previous = c;
    // Letters count as digits from 10 up, and any other character becomes 99, above every base.
    // The one test below thus rejects both stray characters and digits too large for the base,
    // such as 9 in octal.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) return 0;
    // Saturates one above the 32-bit maximum, so long input cannot overflow the 64-bit product.
    // The loop still runs to the end, so a bad character after the cap is reached gives 0.
    v = std::min<std::int64_t>(v * base + d, kMax + 1);
  }
  // The extra one allowed by the cap is needed here: a negative number may reach -2147483648,
  // while a positive one is trimmed to 2147483647 below.
  if (negative) return -v;
  return std::min(v, kMax);
}

}  // namespace share

namespace {

using interfaces::RemoteControl;

// The root interpreter of slot vm - 1 (the host clamps the index and makes
// the machine).
interfaces::SlotRoles RootOf(interfaces::SlotWiring& e, std::int64_t vm) {
  interfaces::Producable* p = e.GetProducer();
  // Without a producer the result is an empty SlotRoles, which callers notice when they ask it for
  // a role.
  if (p == nullptr) return nullptr;
  // Out-of-range numbers land on the nearest slot instead of failing: vm 0 gives index 0 and vm 99
  // gives index 9. Clamping comes before the cast so that a large 64-bit value is not cut down to
  // some other slot.
  const int index = static_cast<int>(std::clamp<std::int64_t>(vm - 1, 0, 9));
  return p->GetInterpreter(index);
}

class PlusConnect final : public PlusCommand {
 public:
  PlusConnect() {
    Configure("CONNECT", "CONNECT{host,port,vm}", 2, 3);
    Named({{"host", TokenType::STRING, "localhost"}, {"port", TokenType::NUMBER, "8580"}, {"vm", TokenType::NUMBER, "1"}});
    Kinds({TokenType::STRING, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string host = TextOf("host");
    const std::int64_t port = IntOf("port");
    // The port travels as text with a colon in front, ":8580" for the default, both in the token
    // request and in the connection itself.
    const std::string portText = ":" + std::to_string(port);
    auto c = online::Current();
    // Starts out as a failure that one of two cases can lift. With an online service, its token
    // request decides; without one, only a local host is let through. Any other host without a
    // service ends in "Not connected".
    Error err = Error("Not connected");
    if (c) err = c->GetRemoteToken(host, portText).second;
    else if (api::LocalHost(host)) err = Error();
    if (err) return Fail(err.message());
    // Access is settled before the slot is looked up, so a refused connection never reaches
    // RootOf. The link is taken from what Deepest finds under the slot's root, not from the root
    // itself.
    const interfaces::SlotRoles target = interfaces::Deepest(RootOf(*Interpreter.Get<interfaces::SlotWiring>(), IntOf("vm")));
    auto* link = target.Get<RemoteControl>();
    auto* slot = target.Get<interfaces::ProcessorHost>();
    // Both roles are checked before connecting, because the slot number is needed for the result
    // once the link has been started.
    if (link == nullptr || slot == nullptr) return Error("invalid slot");
    (void)link->ConnectRemote(host, portText, std::to_string(share::Channel(port)));
    // Answers with the slot number counted from 1, matching the vm argument. The return value of
    // ConnectRemote is dropped, so this number does not show that the connection succeeded.
    PushNumber(slot->GetMemIndex() + 1);
    return {};
  }
};

// A request handed to the link of slot vm's interpreter.
class PlusShareRequest : public PlusCommand {
 protected:
  // Builds the usage text from the two names, giving for example "TRANSFER{vm,user}". The pointer
  // second is stored and used later as the lookup key, so it must stay valid as long as the
  // command; the subclasses pass literals.
  PlusShareRequest(const char* name, const char* second, bool innermost, std::int64_t result)
      : innermost_(innermost), result_(result), second_(second) {
    Configure(name, std::string(name) + "{vm," + second + "}", 2, 2);
    Named({{"vm", TokenType::NUMBER, "1"}, {second, TokenType::STRING, ""}});
    Kinds({TokenType::NUMBER, TokenType::STRING});
  }
  // The one step a subclass supplies. Work calls it only with a link it has found, so an
  // implementation need not test for a missing one.
  virtual void Send(RemoteControl& target, const std::string& text) = 0;
  Error Work(TokenList&) override {
    interfaces::SlotRoles target = RootOf(*Interpreter.Get<interfaces::SlotWiring>(), IntOf("vm"));
    // Chooses which interpreter's link gets the request: control and transfer go to the deepest
    // one, commands and text input to the slot's root.
    if (innermost_) target = interfaces::Deepest(target);
    // With no link nothing is sent, but the fixed result is pushed all the same, so a program
    // cannot tell from it whether the request went out.
    if (auto* link = target.Get<RemoteControl>()) Send(*link, TextOf(second_));
    PushNumber(result_);
    return {};
  }
  // Lets a subclass read a parameter beyond the second, since Send receives only that one text.
  std::string Extra(const char* name) const { return TextOf(name); }

 private:
  bool innermost_;
  std::int64_t result_;
  const char* second_;
};

class PlusAllocControl final : public PlusShareRequest {
 public:
  PlusAllocControl() : PlusShareRequest("CONTROL", "target", true, 0) {
    // Declares the full list again because the base constructor names only vm and the second
    // parameter; Send needs profile as well.
    Named({{"vm", TokenType::NUMBER, "1"}, {"target", TokenType::STRING, ""}, {"profile", TokenType::STRING, ""}});
    Kinds({TokenType::NUMBER, TokenType::STRING, TokenType::STRING});
  }

 protected:
  void Send(RemoteControl& target, const std::string& user) override {
    target.SetControlProfile(user, Extra("profile"));
  }
};

class PlusTransfer final : public PlusShareRequest {
 public:
  PlusTransfer() : PlusShareRequest("TRANSFER", "user", true, 0) {}

 protected:
  void Send(RemoteControl& target, const std::string& user) override { target.TransferRemoteControl(user); }
};

class PlusShareCommand final : public PlusShareRequest {
 public:
  PlusShareCommand() : PlusShareRequest("Login", "command", false, 1) {}

 protected:
  // Differs from PlusShareInput only in the link method called: this one sends the text as a
  // command, the other as typed text.
  void Send(RemoteControl& target, const std::string& text) override { target.SendRemoteCommand(text); }
};

class PlusShareInput final : public PlusShareRequest {
 public:
  PlusShareInput() : PlusShareRequest("Login", "command", false, 1) {}

 protected:
  void Send(RemoteControl& target, const std::string& text) override { target.SendRemoteText(text); }
};

class PlusGetRemotes final : public PlusCommand {
 public:
  PlusGetRemotes() {
    Configure("GETREMOTES", "GETREMOTES{filter,listvar,countvar,max}");
    Named({{"filter", TokenType::STRING, "all"},
           {"listvar", TokenType::STRING, "RM$"},
           {"countvar", TokenType::STRING, "COUNT"},
           {"max", TokenType::INTEGER, "20"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    // A query leaves at once, before the service is asked and before any variable or the stack is
    // touched.
    if (Query) return {};
    const std::string listvar = TextOf("listvar"), countvar = TextOf("countvar");
    // The limit is read as text through WholeNumber, so "0x10" means 16. Unreadable text and
    // negative numbers both come out as 0, which lists nothing.
    const std::int64_t max = std::max<std::int64_t>(0, share::WholeNumber(TextOf("max")));
    auto c = online::Current();
    auto instances = c ? c->GetRemoteInstances(TextOf("filter"))
                       : Result<std::vector<filerecord::RemoteInstance>>(Error("Not connected"));
    Stack->Clear();
    if (!instances) {
      // Failure is reported through the count variable as -1, not as an error of the command, so
      // the program keeps running and can test for it. The list variable is left as it was.
      online::AssignVariable(Interpreter, countvar, types::NewToken(TokenType::NUMBER, "-1"));
      return {};
    }
    // The smaller of limit and list length: a max of 20 with 3 instances stores 3 entries.
    const std::int64_t n = std::min<std::int64_t>(max, static_cast<std::int64_t>(instances->size()));
    // Elements are numbered from 1 while the vector starts at 0, hence the i - 1 below.
    for (std::int64_t i = 1; i <= n; ++i) {
      const auto& r = (*instances)[static_cast<std::size_t>(i - 1)];
      online::AssignElement(Interpreter, listvar, i,
                            fmt::Sprintf("%s:%d:%d", r.Host, r.Port, r.PID));
      // Written again after each element, so the count matches the elements stored so far and ends
      // at n.
      online::AssignVariable(Interpreter, countvar, types::NewToken(TokenType::NUMBER, std::to_string(i)));
    }
    return {};
  }
};

class PlusEndRemotes final : public PlusCommand {
 public:
  PlusEndRemotes() { Configure("SETCLASSICCPU", "ENDREMOTES{}", 0, 0); }

 protected:
  Error Work(TokenList&) override {
    // Goes through the producer rather than one slot's link, so it takes no vm. Without a producer
    // the call is skipped and the result is still one.
    if (auto* p = Interpreter.Get<interfaces::SlotWiring>()->GetProducer()) p->CallEndRemotes();
    PushOne();
    return {};
  }
};

class PlusGetControls final : public PlusCommand {
 public:
  PlusGetControls() {
    Configure("GETCONTROLS", "GETCONTROLS{control,varname}");
    Named({{"control", TokenType::STRING, "keys"}, {"varname", TokenType::VARIABLE, "CO$"}});
    Kinds({TokenType::STRING});
    SkipBase = true;
  }

 protected:
  // Accepts its parameters and reports success without assigning the variable named in varname.
  Error Work(TokenList&) override { return {}; }
};

// Placeholders that take their parameters and do nothing.
class PlusShareNothing : public PlusCommand {
 protected:
  Error Work(TokenList&) override { return {}; }
};

class PlusGetMsgs final : public PlusShareNothing {
 public:
  PlusGetMsgs() {
    Configure("GETMESSAGES", "GETMESSAGES{namevar,msgvar,countvar,max}");
    Named({{"namevar", TokenType::STRING, "NA$"},
           {"msgvar", TokenType::STRING, "MG$"},
           {"countvar", TokenType::STRING, "MC"},
           {"max", TokenType::INTEGER, "1"}});
    Kinds({TokenType::STRING});
  }
};

class PlusSendMsg final : public PlusShareNothing {
 public:
  PlusSendMsg() {
    Configure("SENDMESSAGE", "SENDMESSAGE{message}");
    Named({{"message", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }
};

}  // namespace

// PlusShareCommand and PlusShareInput are both configured as "Login", so the keys here, not the
// configured names, keep them apart.
void AddShareTypes(ConstructorTable& t) {
  t["PlusConnect"] = Make<PlusConnect>;
  t["PlusAllocControl"] = Make<PlusAllocControl>;
  t["PlusTransfer"] = Make<PlusTransfer>;
  t["PlusShareCommand"] = Make<PlusShareCommand>;
  t["PlusShareInput"] = Make<PlusShareInput>;
  t["PlusGetRemotes"] = Make<PlusGetRemotes>;
  t["PlusEndRemotes"] = Make<PlusEndRemotes>;
  t["PlusGetControls"] = Make<PlusGetControls>;
  t["PlusGetMsgs"] = Make<PlusGetMsgs>;
  t["PlusSendMsg"] = Make<PlusSendMsg>;
}

}  // namespace ambrel::plus
