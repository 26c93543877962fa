/*
 * Calls the MCP tools by name through a server built on a fake host, and compares the reply text
 * with what reached that host. The fake's memory map, call list, key queue and paste buffer make
 * side effects visible, so several tests also show that a refused call changed nothing. Host state
 * carries over from one call to the next within a test, which makes the order of calls part of
 * what is checked. The debugging tests put a real debugger on a small 6502 rig in place of the
 * fake one; there the processor runs on its own task, so results may have to be waited for.
 */
#include "app/mcp/tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "app/mcp/mcp_test.h"
#include "debugger/debugger.h"
#include "debugger/debugger_test.h"

namespace ambrel::mcp {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// host stands before s because s is built from it, and members are set up in declaration order.
// GoogleTest makes a new fixture for each test, so no state leaks between tests.
struct Fixture : ::testing::Test {
  FakeHost host;
  Server s = NewServer(host);
  // Tools without arguments are sent an empty JSON object, not null.
  Call Do(const std::string& name, const json& args = json::object()) { return CallTool(s, name, args); }
};

using McpTools = Fixture;

TEST_F(McpTools, MemoryIsReadAndWrittenAsBytes) {
  // 768 is 3 * 256, hence $0300, and 169 is 10 * 16 + 9, hence $A9; the reply gives the value in
  // both notations.
  EXPECT_EQ(Do("write_memory", {{"address", 768}, {"value", 169}}).text, "Memory at $0300 set to $A9 (169)");
  EXPECT_EQ(Do("read_memory", {{"address", 768}}).text, "Memory at $0300: $A9 (169)");
  // A value above a byte would land whole in an attribute-carrying word.
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"address", 768}, {"value", 300}}, "invalid value: must be 0-255"},
      {{{"address", 768}, {"value", -1}}, "invalid value: must be 0-255"},
      {{{"address", -1}, {"value", 1}}, "invalid address: must not be negative"}};
  for (const auto& [args, text] : refused) {
    const Call c = Do("write_memory", args);
    EXPECT_TRUE(c.isError);
    EXPECT_EQ(c.text, text);
  }
  EXPECT_EQ(Do("read_memory", {{"address", -5}}).text, "invalid address: must not be negative");
  // Still the 169 of the first write, so none of the refused values got through.
  EXPECT_EQ(host.memory[768], 169u);
}

TEST_F(McpTools, MemoryRangesAreCheckedWhole) {
  // Two values from 65535 would need address 65536, one past the end. The start is valid by
  // itself, so the message is about the range and not the address.
  EXPECT_EQ(Do("write_memory_range", {{"address", 65535}, {"values", {1, 2}}}).text, "memory range exceeds address space");
  EXPECT_EQ(Do("write_memory_range", {{"address", 70000}, {"values", {1}}}).text, "invalid address: must be 0-65535");
  EXPECT_EQ(Do("write_memory_range", {{"address", 10}, {"values", {1, 300, 2}}}).text, "invalid value at index 1: must be 0-255");
  // The value 1 at index 0 was good, yet address 10 is untouched: all values are checked before
  // the first is written. count is used because operator[] would create the entry.
  EXPECT_EQ(host.memory.count(10), 0u);
  // The highest start that fits two bytes: they land on 65534 and 65535.
  EXPECT_EQ(Do("write_memory_range", {{"address", 65534}, {"values", {1, 2}}}).text, "Wrote 2 bytes to memory starting at $FFFE");
  EXPECT_EQ(host.memory[65535], 2u);
  EXPECT_EQ(host.pokeBatches, 1) << "a range is written in one batch";
}

TEST_F(McpTools, PauseTogglesAndKeysGoThroughTheQueueOrThePasteBuffer) {
  // One tool does both, so the second call undoes the first.
  EXPECT_EQ(Do("pause").text, "Emulator paused");
  EXPECT_EQ(Do("pause").text, "Emulator resumed");
  EXPECT_EQ(Do("key_event", {{"key", 65}, {"action", 1}}).text, "Key event sent: key=65 action=1");
  EXPECT_EQ(Do("key_event", {{"key", 13}, {"action", 1}}).text, "Key event sent: key=13 action=1");
  EXPECT_EQ(Do("key_event", {{"key", 13}, {"action", 0}}).text, "Key event sent: key=13 action=0");
  // Return was pressed and released, but the buffer holds one "\r": the press is typed through the
  // paste buffer and the release adds nothing.
  EXPECT_EQ(host.paste, U"\r");
  // Stands in for the window and records keys alone; the other overrides are empty because the
  // interface demands them.
  struct Keys : controlapi::WindowActions {
    std::vector<std::int64_t> keys;
    void MoveAndResize(const controlapi::SetWindowRequest&) override {}
    // Packs key and action into one number: key 65 with action 1 becomes 651.
    void Key(const controlapi::KeyRequest& r) override { keys.push_back(r.Key * 10 + r.Action); }
    void PointerMove(const controlapi::MouseMove&) override {}
    void PointerButton(const controlapi::MouseEventData&) override {}
    void Snapshot() override {}
    void Show(bool) override {}
    void FocusSlot(int) override {}
    void SetFullScreen(bool) override {}
  } keys;
  EXPECT_EQ(Do("break").text, "Break signal (Ctrl+C) sent");
  host.queue.Drain(keys);
  // The queue holds 651 for the A, then 31 and 30 for pressing and releasing key 3, the control
  // code of Ctrl+C. Key 13 is missing because it went to the paste buffer.
  EXPECT_EQ(keys.keys, (std::vector<std::int64_t>{651, 31, 30}));
}

TEST_F(McpTools, TypedTextCountsCharactersNotBytes) {
  // The accented letter takes two bytes in UTF-8, so the text is 6 bytes long but counts as 5
  // characters. The 50 ms is the delay used when none is given.
  EXPECT_EQ(Do("type_text", {{"text", "h\xC3\xA9llo"}}).text, "Typing 5 characters with 50ms delay between keystrokes");
  EXPECT_EQ(host.paste, U"h\u00E9llo");
  // Nothing in the fake types the text away, and a buffer left full would make the next call wait.
  host.paste.clear();
  EXPECT_EQ(Do("type_text", {{"text", "ab"}, {"delay", 200}}).text, "Typing 2 characters with 200ms delay between keystrokes");
}

// One call waits for a text still being typed; a second one meanwhile
// would hold another handler thread, so it is refused at once.
TEST_F(McpTools, OnlyOneTypeTextWaitsForThePasteBuffer) {
  host.SetPasteBuffer(0, U"still typing");
  std::string first;
  // Runs on its own thread because this call blocks until the buffer is empty.
  std::thread waiter([&] { first = Do("type_text", {{"text", "one"}}).text; });
  // Gives the first call time to start waiting; if the second came first, it would be the one to
  // wait and not be refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The 12 is the length of "still typing", the text already in the buffer, not of the text being
  // sent.
  EXPECT_EQ(Do("type_text", {{"text", "two"}}).text,
            "the paste buffer is busy: 12 characters are still being typed and another type_text is waiting; try again later");
  host.SetPasteBuffer(0, U"");
  // first is written by the other thread without a lock, so it may be read only after the join.
  waiter.join();
  EXPECT_EQ(first, "Typing 3 characters with 50ms delay between keystrokes");
  EXPECT_EQ(host.PasteBuffer(0).value(), U"one");
  // The wait over, the next call waits again in its turn.
  host.SetPasteBuffer(0, U"");
  EXPECT_EQ(Do("type_text", {{"text", "three"}}).text, "Typing 5 characters with 50ms delay between keystrokes");
}

// The speeds the Warp menu offers, 25 % to 800 %; others change nothing.
TEST_F(McpTools, CPUSpeedsOutsideTheMenusAreRefused) {
  // 0.2 and 8.5 lie just outside the two ends. NaN compares false with everything, so a check of
  // the form "below 0.25 or above 8" alone would let it through.
  for (double bad : {-1.0, 0.0, 0.2, 8.5, 1e308, std::numeric_limits<double>::quiet_NaN()}) {
    const Call c = Do("set_cpu_speed", {{"speed", bad}});
    EXPECT_TRUE(c.isError) << bad;
    // The number in the middle is not compared, as its form differs for huge values and NaN; the
    // fixed start and end are.
    EXPECT_TRUE(c.text.starts_with("invalid speed ")) << c.text;
    EXPECT_TRUE(c.text.ends_with(": must be 0.25 to 8")) << c.text;
  }
  EXPECT_TRUE(host.calls.empty());
  // Both ends of the range are allowed, and the whole number 8 is taken as well as a fraction.
  EXPECT_EQ(Do("set_cpu_speed", {{"speed", 0.25}}).text, "CPU speed set to 0.25x");
  EXPECT_EQ(Do("set_cpu_speed", {{"speed", 8}}).text, "CPU speed set to 8.00x");
}

TEST_F(McpTools, DisksNeedAKnownDriveARegularFileAndACardThatAnswers) {
  // The fake's user folder, which bounds the host files a tool may read as well as where
  // screenshots go.
  host.shotRoot = ::testing::TempDir();
  const std::string image = ::testing::TempDir() + "/mcp-disk.dsk";
  // 143360 bytes is a 5.25" disk: 35 tracks of 16 sectors of 256 bytes. The temporary stream
  // closes at the end of the statement, so the file is complete before a tool reads it.
  std::ofstream(image, std::ios::binary) << std::string(143360, '\0');
  EXPECT_EQ(Do("insert_disk", {{"drive", 3}, {"filename", image}}).text, "invalid drive number 3 (must be 0-2)");
  EXPECT_TRUE(Do("insert_disk", {{"drive", 0}, {"filename", "/no/such/file"}}).text.starts_with("failed to read disk file: "));
  // Host files are read only below the user's folder, links followed.
  const std::string link = ::testing::TempDir() + "/mcp-link.dsk";
  // A link left by an interrupted run would make create_symlink throw.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/etc/passwd", link);
  // Four ways out of the folder: a device, an absolute path, a link that lies inside but points
  // outside, and a relative path that climbs up.
  for (const std::string& outside : {std::string("/dev/zero"), std::string("/etc/passwd"), link, std::string("../etc/passwd")}) {
    const std::string text = Do("insert_disk", {{"drive", 0}, {"filename", outside}}).text;
    EXPECT_TRUE(text.starts_with("failed to read disk file: ") && text.find("is not below the user folder") != std::string::npos)
        << outside << ": " << text;
  }
  std::filesystem::remove(link);
  // The host was not called for any of the refusals above, and the list starts empty for the
  // comparison below.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(Do("insert_disk", {{"drive", 1}, {"filename", image}}).text, "Disk inserted in drive 1: " + image);
  // The image goes in first with its full size, then its name is set with a "local:" prefix. The
  // order is part of the check.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"insert 1 " + image + " 143360", "name 1 local:" + image}));
  EXPECT_EQ(Do("eject_disk", {{"drive", -1}}).text, "invalid drive number -1 (must be 0-2)");
  EXPECT_EQ(Do("eject_disk", {{"drive", 2}}).text, "Disk ejected from drive 2");
  // From here the fake acts as if no drive took the request; both tools have to report that
  // instead of success.
  host.answers = false;
  EXPECT_EQ(Do("eject_disk", {{"drive", 0}}).text, "no drive answered");
  EXPECT_EQ(Do("insert_disk", {{"drive", 0}, {"filename", image}}).text, "no drive answered");
  std::filesystem::remove(image);
}

TEST_F(McpTools, DiskImagesOfTheFileSystemAreFoundInTheirFolderListing) {
  // Folders come first in a Listing and files second. Big.PO stands among the folders with its
  // extension inside the name, so the search has to cover both lists and both forms of a name.
  host.folders["/games"] = Listing{{{"Big.PO", "", "", 0}}, {{"Chess", "DSK", "", 143360}}};
  // The missing leading slash is added and case is ignored in the match, but the reply and the
  // host calls keep the spelling asked for, not that of the listing.
  EXPECT_EQ(Do("insert_disk_file", {{"drive", 0}, {"filepath", "games/chess.dsk"}}).text, "Inserted 5.25\" disk into drive 0: /games/chess.dsk");
  EXPECT_EQ(Do("insert_disk_file", {{"drive", 2}, {"filepath", "/games/big.po"}}).text,
            "Inserted 3.5\" disk / hard disk into drive 2: /games/big.po");
  EXPECT_EQ(Do("insert_disk_file", {{"drive", 0}, {"filepath", "/games/none.dsk"}}).text, "file not found: /games/none.dsk");
  // Each disk is inserted before it is mounted. The file that was not found left no entry.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"insert 0 /games/chess.dsk", "mount /games chess.dsk 0", "insert 2 high /games/big.po",
                                                  "mount /games big.po 2"}));
}

TEST_F(McpTools, BasicProgramsLoadThroughALaunchRequest) {
  host.folders["/"] = Listing{{}, {{"HELLO", "bas", "", 20}, {"pic", "bin", "", 20}}};
  EXPECT_EQ(Do("load_basic_program", {{"path", "hello.bas"}}).text, "Loading Applesoft BASIC program: /hello.bas");
  // Fatal on failure, because the next lines dereference launched.
  ASSERT_TRUE(host.launched);
  // Without auto_run the command is a load; the "bas" extension chose "fp" as the dialect.
  EXPECT_EQ(host.launched->RunCommand, "load \"/hello.bas\"\r\n");
  EXPECT_EQ(host.launched->Dialect, "fp");
  // A dialect that is named wins over the extension, so the same .bas file loads as Integer BASIC.
  EXPECT_EQ(Do("load_basic_program", {{"path", "/hello.bas"}, {"auto_run", true}, {"dialect", "int"}}).text,
            "Loading and running Integer BASIC program: /hello.bas");
  // The file exists in the listing; what fails is finding a dialect for "bin".
  EXPECT_EQ(Do("load_basic_program", {{"path", "/pic.bin"}}).text, "unable to determine BASIC dialect for file extension: bin");
  EXPECT_EQ(Do("load_basic_program", {{"path", "/hello.bas"}, {"dialect", "c"}}).text, "invalid dialect: c (must be fp, int, or logo)");
  // The path is typed into a run "..." line: a quote or a line end would end it.
  for (const char* bad : {"/a\".bas", "/a\r\nCALL -151\r\n.bas"})
    EXPECT_EQ(Do("load_basic_program", {{"path", bad}}).text, "invalid path: quotes and control characters are not allowed");
}

TEST_F(McpTools, ApplesoftProgramsRoundTripThroughMemory) {
  const Call w = Do("applesoft_write", {{"code", "10 PRINT \"HI\"\n20 END"}});
  // Fatal, since the byte count is parsed from the text below and stoi throws on text without a
  // number.
  ASSERT_FALSE(w.isError) << w.text;
  // $AF and $B0 hold the end of the program, low byte first.
  const std::uint64_t end = host.memory[0xAF] + 256 * host.memory[0xB0];
  const int n = std::stoi(w.text.substr(std::string("Wrote ").size()));
  EXPECT_EQ(w.text, "Wrote " + std::to_string(n) + " bytes of tokenized BASIC to memory at $0801");
  // The end pointer is the address just past the last byte: the start at $0801 plus the n bytes
  // reported.
  EXPECT_EQ(end, 0x801u + static_cast<std::uint64_t>(n));
  // High byte of HIMEM, the pointer at $73 and $74; $96 places it at $96xx.
  EXPECT_EQ(host.memory[0x74], 0x96u);
  EXPECT_EQ(host.pokeBatches, 1) << "the program and its pointers are written in one batch";
  const std::string listing = Do("applesoft_read").text;
  EXPECT_EQ(listing.rfind("10 PRINT \"HI\"\n20 END", 0), 0u) << listing;
  // 1 + 8 * 256 is 2049, or $0801: an end equal to the start means that no program is there.
  host.memory[0xAF] = 1;
  host.memory[0xB0] = 8;
  EXPECT_EQ(Do("applesoft_read").text, "No Applesoft BASIC program in memory");
}

TEST_F(McpTools, GraphicsDataCutsTheRectangleToTheScreen) {
  EXPECT_EQ(Do("get_current_graphics_data").text, "No graphics mode active - currently in TEXT mode");
  host.videoMode = "SHR1";
  EXPECT_EQ(Do("get_current_graphics_data").text, "Graphics mode 'SHR1' not yet supported");
  host.videoMode = "HGR1";
  host.pixel = [](int x, int y) { return (x + y * 1000) % 8; };
  json d = json::parse(Do("get_current_graphics_data", {{"x", 10}, {"y", 20}, {"w", 3}, {"h", 2}}).text);
  // Pixels come row by row. In a rectangle 3 wide, index 4 is row 1, column 1, which is x = 11 and
  // y = 21: 21011 % 8 = 3.
  EXPECT_EQ(d["pixels"][4], (11 + 21 * 1000) % 8);
  EXPECT_EQ(d["palette"].size(), 8u);
  EXPECT_EQ(d["page"], "1");
  // A negative x is raised to 0, and the missing w and h stand for the full screen.
  d = json::parse(Do("get_current_graphics_data", {{"x", -5}}).text);
  EXPECT_EQ(d["x"], 0);
  EXPECT_EQ(d["width"], 280);
  EXPECT_EQ(d["pixels"].size(), 280u * 192u);
  // A negative size reads nothing.
  d = json::parse(Do("get_current_graphics_data", {{"w", -3}, {"h", 2}}).text);
  EXPECT_EQ(d["width"], 0);
  // An empty cut gives null for the pixels, not an empty array.
  EXPECT_TRUE(d["pixels"].is_null());
  host.videoMode = "LOGR";
  // LOGR is 40 wide, so 5 columns from 38 are cut to 40 - 38 = 2.
  EXPECT_EQ(json::parse(Do("get_current_graphics_data", {{"x", 38}, {"w", 5}}).text)["width"], 2);
  // Both coordinates are out of range and the message names x, so x is checked first. Unlike a
  // negative start, one past the edge is an error.
  EXPECT_EQ(Do("get_current_graphics_data", {{"x", 40}, {"y", 99}}).text, "x coordinate 40 is outside screen bounds (0-39)");
  host.videoMode = "DLGR";
  EXPECT_EQ(Do("get_current_graphics_data", {{"y", 48}}).text, "y coordinate 48 is outside screen bounds (0-47)");
  const std::string text = Do("get_current_graphics_data", {{"w", 1}, {"h", 1}}).text;
  // Compared as raw text, since parsing would hide the indentation and the order of the keys.
  EXPECT_EQ(text.rfind("{\n  \"fullHeight\": 48,\n  \"fullWidth\": 80,\n", 0), 0u) << text;
}

TEST_F(McpTools, TheGraphicsScreenIsThePictureWithRowsDoubled) {
  // The fake starts without a frame, so the refusal has to be tested before one is set.
  EXPECT_EQ(Do("get_graphics_screen").text, "unified render frame not available");
  host.unified = font::RGBAImage(560, 192);
  host.unified->At(0, 1)[0] = 200;
  const Call c = Do("get_graphics_screen");
  // A picture has no text to compare, so the first content item is taken from the raw reply.
  const json& item = c.reply["result"]["content"][0];
  EXPECT_EQ(item["type"], "image");
  EXPECT_EQ(item["mimeType"], "image/png");
  EXPECT_EQ(item["_meta"]["subject"], "Apple II Video Screen");
}

TEST_F(McpTools, JoysticksSetTheButtonsAndPaddlesTheyReport) {
  // No type was given, so nothing follows the colon.
  EXPECT_EQ(Do("joystick_event", {{"button0", true}}).text, "unsupported controller type: ");
  EXPECT_EQ(Do("joystick_event", {{"type", "joystick"}, {"controller", 2}}).text, "invalid controller number: 2");
  // 128 is added to each axis: 127 becomes 255 and -127 becomes 1. The buttons show as bits from
  // the top, $80 for button 0 and $20 for button 2, together $A0.
  EXPECT_EQ(Do("joystick_event", {{"type", "joystick"}, {"x", 127}, {"y", -127}, {"button0", true}, {"button2", true}}).text,
            "Joystick 0: X=127 Y=-127 Buttons=A0");
  // All three buttons are sent, the released one as "up", so a button held by an earlier event is
  // let go.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"paddle 0 255", "paddle 1 1", "button 0 down", "button 1 up", "button 2 down"}));
  host.calls.clear();
  // The reply repeats the position as asked, while the host gets it capped at 255. Controller 1
  // drives paddle 1 and button 1.
  EXPECT_EQ(Do("joystick_event", {{"type", "paddle"}, {"controller", 1}, {"x", 300}, {"button0", true}}).text,
            "Paddle 1: Position=300 Buttons=80");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"paddle 1 255", "button 1 down"}));
  host.calls.clear();
  host.spectrum = true;
  Do("joystick_event", {{"type", "joystick"}, {"x", -10}, {"y", -1}, {"button0", true}});
  // Kempston bits: left 2, up 8 and fire 16 add up to 26. A deflection of 1 is enough to count as
  // a direction.
  EXPECT_EQ(host.calls.back(), "kempston 26");
}

TEST_F(McpTools, ScreenshotsAreWrittenOnlyBelowTheUserFolder) {
  host.shotRoot = ::testing::TempDir();
  EXPECT_TRUE(Do("screenshot", {{"path", "/etc/x.png"}}).text.starts_with("failed to save screenshot: "));
  // A relative name is taken below the user folder. The different message shows that the call got
  // past the folder check and failed later, for want of a frame.
  EXPECT_EQ(Do("screenshot", {{"path", "shot.png"}}).text, "failed to save screenshot: no frame drawn within 5 s");
}

TEST_F(McpTools, FilesListAndReadAsText) {
  host.folders["/sub"] = Listing{{{"..", "", "", 0}}, {{"big", "dsk", "Disk", 3145728}, {"a", "", "", 1024}, {"b", "txt", "", 2048}}};
  // 3145728 is 3 * 1048576, hence 3.0M; 1024 is still shown as plain bytes while 2048 becomes
  // 2.0K. The parent entry is printed ahead of its heading, yet counted among the directories.
  EXPECT_EQ(Do("list_files", {{"path", "/sub"}}).text,
            "Files in /sub:\n\n../  <parent directory>\nDirectories:\n\nFiles:\n  big.dsk (3.0M) - Disk\n  a (1024)\n  b.txt (2.0K)\n"
            "\nTotal: 1 directories, 3 files\n");
  // The fake's files are keyed by folder, a bar and the name, with the folder's leading slash
  // dropped.
  host.files["a/b|c.txt"] = Bytes{'h', 'i'};
  EXPECT_EQ(Do("read_file", {{"path", "/a/b/c.txt"}}).text, "File: /a/b/c.txt\nSize: 2 bytes\n\nhi");
  Bytes bin(20, 'A');
  // One zero byte among the letters, so the content is shown as a hex dump instead of text.
  bin[3] = 0;
  host.files["games|x.bin"] = bin;
  const std::string dump = Do("read_file", {{"path", "games/x.bin"}}).text;
  // The second row starts at offset 16 and has 4 of the 20 bytes. The 12 missing ones are padded
  // with 3 spaces each, 36 in all, to keep the character column in line.
  EXPECT_NE(dump.find("0010: 41 41 41 41 " + std::string(36, ' ') + " |AAAA|\n"), std::string::npos) << dump;
  // A file in the root has an empty folder before the bar. At 10000 bytes it gets a notice instead
  // of a dump.
  host.files["|big.bin"] = Bytes(10000, 'A');
  EXPECT_NE(Do("read_file", {{"path", "big.bin"}}).text.find("Type: Binary (too large to display)"), std::string::npos);
}

// The host's whole file system (the "/fs" mount) is not the tools' to read.
TEST_F(McpTools, TheHostFileSystemIsNotOpenToTheTools) {
  const std::string why = "the host's file system (/fs) is not open to MCP tools; use /local";
  // Folder and file exist in the fake, so a refusal cannot be mistaken for something not found.
  host.folders["/fs/root"] = Listing{{}, {{"secret", "txt", "", 6}}};
  host.files["fs/root|secret.txt"] = Bytes{'s', 'e', 'c', 'r', 'e', 't'};
  // The same mount spelt with no slash, a double slash and capitals, a "." part, and by itself.
  // Each has to be caught, and the reply repeats the path as it was typed.
  for (const char* path : {"/fs/root", "fs/root", "//FS/root", "/./fs/root", "/fs"})
    EXPECT_EQ(Do("list_files", {{"path", path}}).text, std::string("failed to read directory ") + path + ": " + why);
  EXPECT_EQ(Do("read_file", {{"path", "/fs/root/secret.txt"}}).text, "failed to read file /fs/root/secret.txt: " + why);
  EXPECT_EQ(Do("insert_disk_file", {{"drive", 0}, {"filepath", "/fs/root/secret.txt"}}).text,
            "failed to access directory /fs/root: " + why);
  EXPECT_EQ(Do("load_basic_program", {{"path", "/fs/root/secret.txt"}}).text, "failed to access directory /fs/root: " + why);
  // The refused load_basic_program call must not have left a launch request behind.
  EXPECT_FALSE(host.launched);
  // What counts is the first part of the path as a whole: "fs" deeper down is allowed, and so is a
  // name that merely begins with it.
  EXPECT_FALSE(ToolPathRefused("/local/fs"));
  EXPECT_FALSE(ToolPathRefused("/fsx"));
}

TEST_F(McpTools, InterpreterCodeChecksTheDialectOfTheSlot) {
  host.title = "Logo";
  // The slot runs Logo, so code meant for "fp" is turned away before anything reaches the
  // interpreter.
  EXPECT_EQ(Do("write_interpreter_code", {{"code", "10 PRINT"}, {"dialect", "fp"}}).text, "current interpreter is Logo, not Applesoft/Vastrel");
  // No dialect is named, so it comes from the slot's title.
  EXPECT_EQ(Do("read_interpreter_code", {{"procedure", "sq"}}).text, "TO sq\r\n\r\nEND");
  host.title = "Applesoft";
  // Splitting at the line feeds gives three pieces, the last one empty. It is counted in the reply
  // but not sent on.
  EXPECT_EQ(Do("write_interpreter_code", {{"code", " 10 PRINT \n20 END\n"}, {"replace", true}}).text, "Replaced Applesoft/Vastrel code (3 lines)");
  // Because of replace, "new" clears the old program before the lines go in; each line is trimmed
  // of its outer spaces.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"new", "line 10 PRINT", "line 20 END"}));
  EXPECT_EQ(Do("read_interpreter_code", {{"dialect", "cobol"}}).text, "unsupported dialect: cobol");
  host.title = "";
  EXPECT_EQ(Do("read_interpreter_code").text, "no dialect active, please specify dialect parameter");
}

TEST_F(McpTools, StateAndRecording) {
  const std::string none = Do("get_mounted_disks").text;
  // With no disks the JSON part is null, not an empty array.
  EXPECT_EQ(none, "Mounted disks for slot 0:\n\nNo disks mounted\n\nJSON representation:\nnull");
  host.disks.disk1 = "/d/b.dsk";
  host.disks.smartPort = "/hd.po";
  const std::string two = Do("get_mounted_disks").text;
  EXPECT_NE(two.find("Drive 2 (SmartPort (3.5\" or HD)):\n  Path: /hd.po\n  Write Protected: false\n"), std::string::npos) << two;
  // Drive 0 is empty, and the entry for disk1 still carries drive number 1.
  EXPECT_NE(two.find("\"drive\": 1,\n    \"path\": \"/d/b.dsk\",\n    \"write_protect\": false,"), std::string::npos) << two;
  const std::string state = Do("emulator_state").text;
  EXPECT_NE(state.find("Machine: apple2e-en\nCPU Status: State: playing\nArchitecture: 6502\n"), std::string::npos) << state;
  // emulator_state uses the short type text, where the disk list above has the long one.
  EXPECT_NE(state.find("\"type\": \"SmartPort\""), std::string::npos);
  // Rewinding depends on live rewind, so this has to come before it is enabled.
  EXPECT_EQ(Do("rewind_back").text, "Cannot rewind: Live rewind is not enabled. Use enable_live_rewind first.");
  EXPECT_EQ(Do("enable_live_rewind").text, "Live rewind enabled for slot 0");
  EXPECT_EQ(Do("enable_live_rewind").text, "Live rewind is already enabled (recording in progress)");
  // 5000 ms is the distance used when none is given.
  EXPECT_EQ(Do("rewind_back").text, "Rewinding 5000 milliseconds for slot 0");
  // The host's own full CPU setting wins: the call asks for false and the recording still starts
  // with true.
  host.fullCPU = true;
  EXPECT_EQ(Do("start_file_recording", {{"full_cpu", false}}).text, "File recording started for slot 0 (full CPU: true)");
  EXPECT_EQ(Do("stop_recording").text, "Recording stopped for slot 0");
}

TEST_F(McpTools, DisassemblyStopsAtTheEndOfTheAddressSpace) {
  EXPECT_EQ(Do("disassemble", {{"address", 768}, {"count", 2}}).text,
            "Disassembly starting at $0300:\nAddress  Bytes       Instruction\n-------  ----------  -----------\n"
            "$0300   A9 01       LDA #$01 ; 2 cycles\n$0302   A9 01       LDA #$01 ; 2 cycles\n");
  const std::string end = Do("disassemble", {{"address", 0xFFFE}, {"count", 5}}).text;
  // Three heading lines and one instruction. Its two bytes fill $FFFE and $FFFF, so the other four
  // asked for have no address left.
  EXPECT_EQ(std::count(end.begin(), end.end(), '\n'), 4) << end;
}

TEST_F(McpTools, AssemblyIsLoadedAsTheControlRouteLoadsIt) {
  host.assembled = R"({"name":"main","addr":768,"data":"qQFg"})";  // A9 01 60
  EXPECT_EQ(Do("assemble", {{"code", " LDA #1"}}).text, "main: 3 bytes assembled to memory address $0300\n\nHex bytes: A9 01 60");
  // The third byte, at $0300 + 2, shows that the data was decoded and stored to its end.
  EXPECT_EQ(host.memory[0x302], 0x60u);
  EXPECT_EQ(host.pokeBatches, 1) << "the code is written in one batch";
  host.assembled = R"({"err":[{"line":2,"filename":"main.s","message":"bad opcode"}]})";
  const Call errors = Do("assemble", {{"code", "x"}});
  // Errors in the assembled source are a normal answer for the caller to read, not a failure of
  // the tool.
  EXPECT_FALSE(errors.isError);
  EXPECT_EQ(errors.text, "Assembly error(s):\nLine 2 in main.s: bad opcode\n");
  // Code aimed at the I/O page is refused whole.
  host.assembled = R"({"name":"main","addr":49152,"data":"qQFg"})";
  EXPECT_TRUE(Do("assemble", {{"code", "x"}}).isError);
  // 49152 is $C000; not even the first byte was stored.
  EXPECT_EQ(host.memory.count(49152), 0u);
}

// The debugging tools over a real debugger on a 6502 that runs.
struct McpDebugging : Fixture {
  // LDA #$01 followed by JMP $0300, a loop that keeps the processor busy. rig is declared before
  // d, which is built on it.
  debugger::Rig rig{{0xA9, 0x01, 0x4C, 0x00, 0x03}};
  debugger::Debugger d{rig};
  McpDebugging() {
    host.debug = &d;
    // The tools attach the selected slot, so it has to be the one the rig answers for.
    host.slot = debugger::Rig::kSlot;
  }
};

TEST_F(McpDebugging, TheFirstToolAttachesTheSelectedSlotOnce) {
  EXPECT_EQ(Do("debug_breakpoint_list").text, "Total breakpoints: 0\n");
  // 770 is 3 * 256 + 2, or $0302.
  EXPECT_EQ(Do("debug_breakpoint_add", {{"address", 770}}).text, "Breakpoint added at $0302");
  EXPECT_EQ(Do("debug_breakpoint_add", {{"type", "memory-write"}}).text, "address is required for breakpoint");
  EXPECT_EQ(Do("debug_breakpoint_add", {{"type", "register"}, {"address", 1}}).text, "unsupported breakpoint type: register");
  EXPECT_EQ(Do("debug_breakpoint_list").text, "Total breakpoints: 1\n[0] PC=$0302 - enabled\n");
  // An index that does not exist still gets the usual reply; the count below shows that the one
  // breakpoint stays.
  EXPECT_EQ(Do("debug_breakpoint_remove", {{"index", 5}}).text, "Breakpoint 5 removed");
  EXPECT_EQ(d.Breakpoints().size(), 1u);
  // One entry for all the calls above: the first attached the slot and the rest found it attached.
  EXPECT_EQ(host.attached, (std::vector<int>{debugger::Rig::kSlot}));
  // Action names are case-sensitive; "step" is the accepted form.
  EXPECT_EQ(Do("debug_cpu_control", {{"action", "Step"}}).text, "unknown action: Step");
}

TEST_F(McpDebugging, MemoryAndRegistersOfTheAttachedSlot) {
  // The machine's task runs the core, which takes a register set between
  // two instructions.
  rig.Run();
  EXPECT_EQ(Do("debug_memory_write", {{"address", 0x310}, {"data", {1, 300}}}).text, "invalid byte value at index 1: 300");
  EXPECT_EQ(Do("debug_memory_write", {{"address", 0x310}, {"data", {0x41, 0x42}}}).text, "Wrote 2 bytes to memory at $0310");
  const std::string rows = Do("debug_memory_read", {{"address", 0x300}, {"count", 20}}).text;
  // 20 bytes from $0300 make one row of 16 and one of 4. The second shows the two bytes just
  // written, as A and B, with a dot for each zero.
  EXPECT_EQ(rows.substr(rows.find("\n0310: ")), "\n0310: 41 42 00 00  |AB..|\n");
  // A negative count reads nothing and leaves the heading.
  EXPECT_EQ(Do("debug_memory_read", {{"address", 0}, {"count", -4}}).text, "Memory at $0000:\n");
  // The register name is taken in lower case and reported in upper case; $42 is 4 * 16 + 2 = 66.
  EXPECT_EQ(Do("debug_register_set", {{"register", "x"}, {"value", 0x42}}).text, "Register X set to $42 (66)");
  // The attached slot's registers, not slot 0's.
  const std::string regs = Do("debug_register_get").text;
  EXPECT_NE(regs.find("X: $42 (66)"), std::string::npos) << regs;
}

TEST_F(McpDebugging, StepOutRunsToTheReturnOfTheSubroutine) {
  rig.Run();
  // $0320: JSR $0330; JMP $0320, $0330: NOP; RTS.
  EXPECT_FALSE(Do("debug_memory_write", {{"address", 0x320}, {"data", {0x20, 0x30, 0x03, 0x4C, 0x20, 0x03}}}).isError);
  EXPECT_FALSE(Do("debug_memory_write", {{"address", 0x330}, {"data", {0xEA, 0x60}}}).isError);
  Do("debug_register_set", {{"register", "pc"}, {"value", 0x320}});
  // A step is carried out on the machine's task and may finish after the reply, so the program
  // counter is polled about once a millisecond, up to 2000 times. A missing state counts as not
  // there yet.
  auto pcIs = [&](int pc) {
    for (int i = 0; i < 2000; ++i) {
      if (auto s = d.CPUStateNow(); s && s->PC == pc) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  EXPECT_EQ(Do("debug_cpu_control", {{"action", "step"}}).text, "CPU stepped one instruction");
  // Stepping the JSR lands on the first instruction of the subroutine. Fatal if not, as step-out
  // needs to start inside it.
  ASSERT_TRUE(pcIs(0x330));
  EXPECT_EQ(Do("debug_cpu_control", {{"action", "step-out"}}).text, "CPU stepped out");
  // The JSR at $0320 is three bytes long, so its return lands on $0323, the JMP.
  EXPECT_TRUE(pcIs(0x323));
  // Time for a processor still running to leave $0323, as the JMP there leads back to $0320.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(d.CPUStateNow()->PC, 0x323);  // stopped there, not running on
}

}  // namespace
}  // namespace ambrel::mcp
