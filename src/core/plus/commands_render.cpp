// Render and graphics-mode commands: the render style of a slot's hi-res,
// double hi-res and super hi-res layers (register words the frame loop
// compares with what it applied last), suspending the whole window's
// drawing, the point size of the dot styles, the aspect hot key's lock, and
// two mode commands that only answer.
#include <string>
#include <vector>

#include "bus/bus.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/plus/families.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::plus {

namespace {

// One render family: its register, the frame loop's record of what it
// applied, its layers, and the mask of the stored value.
struct RenderFamily {
  int reg;
  settings::PerSlot<int>* last;
  std::vector<std::string> layers;
  bool masked;  // two bits are stored (super hi-res)
  bool locked;  // written under the bus sync lock
};

class PlusRender : public PlusCommand {
 protected:
  explicit PlusRender(RenderFamily f) : f_(std::move(f)) {
    Configure("CGCOLOR", "CGCOLOR{col}");
    Named({{"mode", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 private:
  Error Work(TokenList&) final {
    const std::int64_t m = IntOf("mode") % 6;
    const int slot = Slot();
    memory::MemoryMap* mm = Mem();
    auto apply = [&] {
      // One past the style, so that the frame loop applies it again even
      // when it is the one it shows.
      (*f_.last)[static_cast<std::size_t>(slot)] = static_cast<int>(m + 1);
      mm->WriteGlobal(slot, f_.reg, static_cast<memory::Word>(f_.masked ? (m & 3) : m));
      Interpreter.Get<interfaces::SlotDisplay>()->MarkLayersDirty(f_.layers);
    };
    if (f_.locked) bus::SyncDo(apply);
    else apply();
    PushNumber(0);
    return {};
  }
  RenderFamily f_;
};

class PlusRenderHGR final : public PlusRender {
 public:
  PlusRenderHGR()
      : PlusRender({memory::OHGRRender, &settings::LastHGRRenderMode, {"HGR1", "HGR2", "XGR1", "XGR2"}, false, false}) {}
};
class PlusRenderDHGR final : public PlusRender {
 public:
  PlusRenderDHGR() : PlusRender({memory::ODHGRRender, &settings::LastDHGRRenderMode, {"DHR1", "DHR2"}, false, true}) {}
};
class PlusRenderSHR final : public PlusRender {
 public:
  PlusRenderSHR() : PlusRender({memory::OSHRRender, &settings::LastSHRRenderMode, {"SHR1"}, true, false}) {}
};

class PlusRenderSuspend final : public PlusCommand {
 public:
  PlusRenderSuspend() {
    Configure("CGCOLOR", "CGCOLOR{col}");
    Named({{"mode", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    interpreter::RenderSuspended = IntOf("mode") != 0;
    PushNumber(0);
    return {};
  }
};

// The point size of every slot's dot styles, in tenths of a pixel: a
// mailbox in slot 0 that the frame loop reads.
class PlusPixelSize final : public PlusCommand {
 public:
  PlusPixelSize() {
    Configure("BGCOLOR", "BGCOLOR{col}");
    Named({{"size", TokenType::NUMBER, "4"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query && Mem() != nullptr)
      Mem()->W(0, memory::OPixelSize, static_cast<memory::Word>(IntOf("size")));
    PushNumber(0);
    return {};
  }
};

class PlusBlockPC final : public PlusCommand {
 public:
  PlusBlockPC() {
    Configure("CGCOLOR", "CGCOLOR{col}");
    Named({{"enabled", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    interpreter::AllowPerspChange = IntOf("enabled") == 0;
    return {};
  }
};

class PlusSwitchHGR final : public PlusCommand {
 public:
  PlusSwitchHGR() {
    Configure("SETCLASSICHGR", "SETCLASSICHGR{}");
    Named({{"enabled", TokenType::NUMBER, "0"}});
  }

 protected:
  Error Work(TokenList&) override {
    fmt::Println("Deprecated function");
    PushNumber(1);
    return {};
  }
};

class PlusVideoMode final : public PlusCommand {
 public:
  PlusVideoMode() {
    Configure("VIDEOMODE", "VIDEOMODE{n}");
    Named({{"mode", TokenType::NUMBER, "0"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    PushNumber(1);
    return {};
  }
};

}  // namespace

void AddRenderTypes(ConstructorTable& t) {
  t["PlusRenderHGR"] = Make<PlusRenderHGR>;
  t["PlusRenderDHGR"] = Make<PlusRenderDHGR>;
  t["PlusRenderSHR"] = Make<PlusRenderSHR>;
  t["PlusRenderSuspend"] = Make<PlusRenderSuspend>;
  t["PlusPixelSize"] = Make<PlusPixelSize>;
  t["PlusBlockPC"] = Make<PlusBlockPC>;
  t["PlusSwitchHGR"] = Make<PlusSwitchHGR>;
  t["PlusVideoMode"] = Make<PlusVideoMode>;
}

}  // namespace ambrel::plus
