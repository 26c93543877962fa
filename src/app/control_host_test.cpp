// Drive requests from outside the window (the control API's and the MCP
// tools') over a real slot host: at the prompt, where the processor stands
// still, the slot's drives show them as soon as the request returns.
#include <gtest/gtest.h>

#include <any>
#include <chrono>

#include "app/control_host.h"
#include "app/slothost_adapter.h"
#include "app/window_hosts.h"
#include "brumelle/driver/driver.h"
#include "clientperipherals/soundpod.h"
#include "core/dialect/applesoft/registration.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interpreter/vm.h"
#include "core/memory/memorymap.h"
#include "core/producer.h"
#include "core/settings/diskpaths.h"
#include "testsupport/eventually.h"

namespace ambrel::app {
namespace {

using namespace std::chrono_literals;
namespace sb = servicebus;

class SlotDrivesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { applesoft::RegisterApplesoft(); }

  SlotDrivesTest() {
    out = std::move(driver::Open("null", 44100, 2).value());
    EXPECT_FALSE(pod.StartAudio(out.get()));
    host_ = SlotHostFactory()(mm);
    parts.slotHost = [this] { return host_.get(); };
    parts.sound = [this] { return &pod; };
  }
  ~SlotDrivesTest() override {
    core::Producer& p = *ProducerOf(host_.get());
    p.Shutdown();
    p.WaitForHelpers();
    for (int s = 0; s < 10; ++s) {
      if (auto vm = p.Machine(s)) vm->Stop();
    }
    host_.reset();
    out->Stop();
  }

  memory::MemoryMap mm;
  std::unique_ptr<backend::SlotHost> host_;
  std::unique_ptr<driver::Output> out;
  clientperipherals::SoundPod pod;
  WindowParts parts;
};

bool Protected(int slot, int drive) {
  const auto answers = sb::SendServiceBusMessage(slot, sb::DiskIIQueryWriteProtect, drive).first;
  const bool* wp = answers.empty() ? nullptr : std::any_cast<bool>(&answers.front().Payload);
  return wp != nullptr && *wp;
}

// The SmartPort card's image in and out, and the Disk II's protection
// toggled, each seen at once by what the status answers read.
TEST_F(SlotDrivesTest, SmartPortAndProtectionRequestsActAtThePrompt) {
  ASSERT_TRUE(SlotInterpreter(parts, 0));
  ASSERT_TRUE(testsupport::Eventually([] { return sb::HasReceiver(0, sb::SmartPortInsertBytes); }, 10s));
  auto& path = settings::SmartPortPath[0];
  path.Set("");
  EXPECT_TRUE(RequestSlotDrives(parts, 0, sb::SmartPortInsertBytes,
                                sb::DiskTargetBytes{2, "/hd.po", std::vector<std::uint8_t>(143360)}));
  EXPECT_EQ(path.Get(), "/hd.po");
  EXPECT_TRUE(RequestSlotDrives(parts, 0, sb::SmartPortEject, 0));
  EXPECT_EQ(path.Get(), "");

  EXPECT_TRUE(RequestSlotDrives(parts, 0, sb::DiskIIInsertBlank, sb::DiskTargetString{0, ""}));
  const bool before = Protected(0, 0);
  EXPECT_TRUE(RequestSlotDrives(parts, 0, sb::DiskIIToggleWriteProtect, 0));
  EXPECT_NE(Protected(0, 0), before);
  EXPECT_TRUE(RequestSlotDrives(parts, 0, sb::DiskIIToggleWriteProtect, 0));
  EXPECT_EQ(Protected(0, 0), before);
}

}  // namespace
}  // namespace ambrel::app
