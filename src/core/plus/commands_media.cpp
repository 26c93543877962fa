// Disk, logging and recording commands.
#include <any>
#include <memory>
#include <string>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/settings/diskpaths.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::plus {

namespace {

// These commands change and report the slot's disks, switch debugging and logging, and control
// recordings. Disk changes go through PlusDriveCommand::Request, which runs a lambda on the
// machine and reports whether a card took it; the other commands call the slot's interfaces or
// read settings directly. Logging and recording share one recorder state, so switching the logging
// mode also stops a running recording. AddMediaTypes enters the classes in the constructor table.
constexpr int kLoggingMode = 761674;

// A command that sends its request to the slot's Disk II and has the card
// carry it out before the command ends, so that the drive and the slot's
// record of its disks show it at once: under the interpreter the CPU stands
// still, and the card would hold the request until a machine-language
// routine runs.
class PlusDriveCommand : public PlusCommand {
 protected:
  // True when a card took the request.
  bool Request(int kind, std::any payload) {
    // The flag is shared with the lambda and starts as false. It stays false if the lambda never
    // runs, so the Error from OnMachine can be dropped and callers need to test only this.
    auto handled = std::make_shared<bool>(false);
    (void)OnMachine(Interpreter, [handled, kind, payload = std::move(payload)](const interfaces::SlotRoles& t) {
      *handled = apple2::RequestDrives(*t.Get<interfaces::ProcessorHost>(), kind, payload);
      // A refusal by the card is not an Error; it travels back through handled.
      return Error();
    });
    return *handled;
  }
};

class PlusDiskIIInsert final : public PlusDriveCommand {
 public:
  PlusDiskIIInsert() {
    Configure("Activate", "Activate{name}", 2, 2);
    Named({{"drive", TokenType::NUMBER, "0"}, {"volume", TokenType::STRING, ""}});
    Kinds({TokenType::NUMBER, TokenType::STRING});
  }

 protected:
  // Taking the remainder twice folds any number onto the two drives: 3 and -1 both give drive 1,
  // while -2 gives drive 0.
  Error Work(TokenList&) override {
    // Drives 0 and 1; a negative number counts from its magnitude.
    const int drive = static_cast<int>((IntOf("drive") % 2 + 2) % 2);
    // No card took the disk: the program learns it.
    PushNumber(Request(servicebus::DiskIIInsertFilename,
                       servicebus::DiskTargetString{drive, TextOf("volume")})
                   ? 1
                   : 0);
    return {};
  }
};

class PlusDiskIISwap final : public PlusDriveCommand {
 public:
  PlusDiskIISwap() {
    Configure("Activate", "Activate{name}", 0, 0);
    Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    // The program gets 1 when a card carried out the swap and 0 when none did, the same answer
    // PlusDiskIIInsert gives.
    PushNumber(Request(servicebus::DiskIISwap, std::string("Disk swap")) ? 1 : 0);
    return {};
  }
};

class PlusGetDisk final : public PlusCommand {
 public:
  PlusGetDisk() {
    Configure("VIDEOMODE", "ALTCASE{n}", 1, 1);
    Named({{"drive", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t d = IntOf("drive");
    fmt::Printf("Drive #%d\n", d);
    // The path tables have one entry per slot, so the slot number is the index.
    const auto s = static_cast<std::size_t>(Slot());
    switch (d) {
      // Numbers 0 and 1 are the two floppy drives and 2 is the SmartPort. Any other number pushes
      // nothing.
      case 0: PushText(settings::Disk0Path[s].Get()); break;
      case 1: PushText(settings::Disk1Path[s].Get()); break;
      case 2: PushText(settings::SmartPortPath[s].Get()); break;
      default: break;
    }
    return {};
  }
};

class PlusDebug final : public PlusCommand {
 public:
  PlusDebug() {
    Configure("SETCLASSICHGR", "DEBUG{}");
    Named({{"enabled", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    // Only exactly 1 turns debugging on; 0, 2 or -1 turn it off.
    if (!Query) Interpreter.Get<interfaces::ExecutionControl>()->SetDebug(IntOf("enabled") == 1);
    // The state is read back after the change, so a query and a set both push what is now in
    // force.
    PushNumber(Interpreter.Get<interfaces::ExecutionControl>()->IsDebug() ? 1 : 0);
    return {};
  }
};

class PlusLogging final : public PlusCommand {
 public:
  PlusLogging() {
    Configure("LOGGING", "DEBUG{}");
    Named({{"enabled", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) {
      const std::int64_t m = IntOf("enabled");
      // A mode outside 0 to 2 changes nothing and leaves a running recording alone, though 1 is
      // still pushed.
      if (m >= 0 && m <= 2) {
        // Each accepted mode first ends the present recording. This has to come before
        // RecordToggle below, or mode 2 would stop what it had just started.
        Interpreter.Get<interfaces::RecordingControl>()->StopRecording();
        // The mode is written to slot 0 whichever slot runs the command, so there is one logging
        // mode and not one per slot.
        if (auto* mm = Mem()) mm->WriteGlobal(0, kLoggingMode, static_cast<std::uint64_t>(m));
        if (m == 2) Interpreter.Get<interfaces::RecordingControl>()->RecordToggle(false);
      }
    }
    PushOne();
    return {};
  }
};

class PlusLog final : public PlusCommand {
 public:
  PlusLog() {
    Configure("VIDEOMODE", "ALTCASE{n}", 1, 20);
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    std::string joined;
    // Reads the arguments in place, without taking them off, and joins them with single spaces; a
    // null token counts as empty text. In slot 0, the arguments a and 5 are logged as "vm#1: a 5",
    // slots being shown from 1.
    for (const auto& t : args.Content) {
      if (!joined.empty()) joined += ' ';
      joined += t ? t->Content : std::string();
    }
    LogLine(fmt::Sprintf("vm#%d: %s", Slot() + 1, joined));
    // Nothing is left: the dialect would take the last argument instead.
    Stack->Clear();
    return {};
  }
};

class PlusRecordStart final : public PlusCommand {
 public:
  PlusRecordStart() {
    Configure("REBOOT", "REBOOT{}", 1, 1);
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    // StartRecording's outcome is found by asking the recorder afterwards: either kind of video
    // recording being active counts as success.
    Interpreter.Get<interfaces::RecordingControl>()->StartRecording(Text(args), false);
    // A recorder that could not be made is no success.
    PushNumber(Interpreter.Get<interfaces::RecordingControl>()->IsRecordingVideo() || Interpreter.Get<interfaces::RecordingControl>()->IsRecordingDiscVideo() ? 1 : 0);
    return {};
  }
};

class PlusRecordStop final : public PlusCommand {
 public:
  PlusRecordStop() {
    Configure("REBOOT", "REBOOT{}", 0, -1);
    Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    Interpreter.Get<interfaces::RecordingControl>()->StopRecording();
    PushOne();
    return {};
  }
};

class PlusRecordPlay final : public PlusCommand {
 public:
  PlusRecordPlay() {
    Configure("REBOOT", "REBOOT{}", 1, 1);
    Named({{"file", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string f = TextOf("file");
    fmt::Printf("fn =%s\n", f);
    // A playback error is printed on the slot's screen and not returned, so the program goes on
    // and 1 is pushed in both cases.
    if (Error e = Interpreter.Get<interfaces::RecordingControl>()->PlayRecording(f)) Interpreter.Get<interfaces::TextOutput>()->PutStr(e.message() + "\r\n");
    PushOne();
    return {};
  }
};

class PlusRecordSlice final : public PlusCommand {
 public:
  PlusRecordSlice() {
    Configure("REBOOT", "REBOOT{}", 1, 4);
    Named({{"file", TokenType::STRING, ""},
           {"outfile", TokenType::STRING, ""},
           {"start", TokenType::NUMBER, "0"},
           {"end", TokenType::NUMBER, "86400"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    // The error is held until the push is done, so the stack has its value whether or not the
    // slice worked, and the caller still receives the error.
    const Error e =
        Interpreter.Get<interfaces::RecordingControl>()->SliceRecording(TextOf("file"), TextOf("outfile"), IntOf("start"), IntOf("end"));
    PushOne();
    return e;
  }
};

}  // namespace

// Works as AddMachineTypes does: the string key is the way to each class, so renaming a key cuts
// off whatever looks it up.
void AddMediaTypes(ConstructorTable& t) {
  t["PlusDiskIIInsert"] = Make<PlusDiskIIInsert>;
  t["PlusDiskIISwap"] = Make<PlusDiskIISwap>;
  t["PlusGetDisk"] = Make<PlusGetDisk>;
  t["PlusDebug"] = Make<PlusDebug>;
  t["PlusLogging"] = Make<PlusLogging>;
  t["PlusLog"] = Make<PlusLog>;
  t["PlusRecordStart"] = Make<PlusRecordStart>;
  t["PlusRecordStop"] = Make<PlusRecordStop>;
  t["PlusRecordPlay"] = Make<PlusRecordPlay>;
  t["PlusRecordSlice"] = Make<PlusRecordSlice>;
}

}  // namespace ambrel::plus
