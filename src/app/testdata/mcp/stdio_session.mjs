// Drives `ambrel -mcp` over stdio with the MCP client library, as an outside
// client would, and prints one "ok …" or "FAIL …" line per check and a last
// line "checks: N failed". Arguments: the program, the home folder, the
// file the BROWSER stand-in appends its URLs to, the stand-in itself.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import assert from "node:assert/strict";
import fs from "node:fs";
import zlib from "node:zlib";

const [exe, home, urls, browser] = process.argv.slice(2);
let failed = 0;
function check(what, fn) {
  try {
    fn();
    console.log("ok " + what);
  } catch (e) {
    failed++;
    console.log("FAIL " + what + ": " + (e && e.message ? e.message : e));
  }
}
// For each row of a PNG (8 bits a channel, RGB or RGBA), whether any of
// its pixels has colour: the IDAT chunks inflated and unfiltered.
function pngRowsLit(png) {
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
  const bpp = png[25] === 6 ? 4 : 3;
  const parts = [];
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    if (png.toString("latin1", at + 4, at + 8) === "IDAT") parts.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(parts));
  const stride = width * bpp;
  let prev = Buffer.alloc(stride);
  const lit = [];
  for (let y = 0; y < height; y++) {
    const type = raw[y * (stride + 1)];
    const cur = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][type];
      cur[i] = (cur[i] + pred) & 0xff;
    }
    let any = false;
    for (let x = 0; x < width && !any; x++) any = cur[x * bpp] || cur[x * bpp + 1] || cur[x * bpp + 2];
    lit.push(!!any);
    prev = cur;
  }
  return lit;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const TOOLS = [
  ["reboot", "Reboot the emulator"],
  ["pause", "Pause or unpause the emulator"],
  ["break", "Send a break signal (Ctrl+C) to the emulator"],
  ["insert_disk", "Insert a disk into a drive"],
  ["eject_disk", "Eject a disk from a drive"],
  ["get_mounted_disks", "Get information about currently mounted disks"],
  ["emulator_state", "Get comprehensive emulator state including CPU status, video mode, text screen, and disk information"],
  ["enable_live_rewind", "Enable live rewind functionality by starting video recording"],
  ["rewind_back", "Rewind the emulator by specified milliseconds (default: 5000ms)"],
  ["start_file_recording", "Start recording emulator output to a file"],
  ["stop_recording", "Stop any active recording (file or live rewind)"],
  ["key_event", "Send a keyboard event to the emulator"],
  ["screenshot", "Take a screenshot of the emulator"],
  ["get_text_screen", "Get the current text screen contents"],
  ["read_memory", "Read a byte from memory"],
  ["write_memory", "Write a byte to memory"],
  ["write_memory_range", "Write multiple bytes to memory starting at a given address"],
  ["set_cpu_speed", "Set CPU speed multiplier"],
  ["type_text", "Type text into the emulator with configurable delay between keystrokes"],
  ["assemble", "Assemble 6502 assembly code and write it to emulator memory"],
  ["applesoft_read", "Read and detokenize the Applesoft BASIC program currently in memory"],
  ["applesoft_write", "Write an Applesoft BASIC program to memory (tokenizes the source code)"],
  ["list_files", "List files and directories from the Ambrel virtual file system"],
  ["read_file", "Read a file from the Ambrel virtual file system"],
  ["insert_disk_file", "Insert a disk image file from the virtual file system into a drive"],
  ["load_basic_program", "Load and optionally run a BASIC program (Applesoft, Integer BASIC, or Logo)"],
  ["read_interpreter_code", "Read the current code from an interpreter (Applesoft/Vastrel, Integer BASIC, or Logo)"],
  ["write_interpreter_code", "Write code to an interpreter (Applesoft/Vastrel, Integer BASIC, or Logo)"],
  ["get_graphics_screen", "Capture the current graphics screen as image/png"],
  ["joystick_event", "Send joystick or paddle controller events to the emulator"],
  ["get_game_state", "Get structured game state for known games (score, lives, level, etc.)"],
  ["get_current_graphics_data", "Get the current graphics mode data including pixel color indices and palette"],
  ["debug_cpu_control", "Control CPU execution (pause, continue, step, step-over, step-out)"],
  ["debug_breakpoint_add", "Add a breakpoint at a specific address"],
  ["debug_breakpoint_remove", "Remove a breakpoint by index"],
  ["debug_breakpoint_list", "List all breakpoints"],
  ["debug_memory_read", "Read bytes from memory"],
  ["debug_memory_write", "Write bytes to memory"],
  ["debug_register_get", "Get CPU register values"],
  ["debug_register_set", "Set CPU register value"],
  ["debug_instruction_trace", "Get CPU instruction trace showing previous and upcoming instructions"],
  ["disassemble", "Disassemble 6502 machine code from memory using CPU instruction decode logic"],
];

let client, stderr = "";
const protocolFaults = [];
async function start(extra) {
  const transport = new StdioClientTransport({
    command: exe,
    args: ["-mcp", "-verbose", "-server", "127.0.0.1", "-port", "9", ...extra],
    env: { ...process.env, HOME: home, BROWSER: browser },
    cwd: home,
    stderr: "pipe",
  });
  stderr = "";
  transport.stderr.on("data", (d) => (stderr += d.toString()));
  client = new Client({ name: "ambrel-outside", version: "1.0.0" });
  client.onerror = (e) => protocolFaults.push(String(e));
  await client.connect(transport);
}

const text = (r) => (r.content && r.content[0] ? r.content[0].text : undefined);
const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });

// The default machine, with Applesoft.
await start([]);
async function until(what, fn, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last.ok) return last;
    await sleep(500);
  }
  return last;
}

check("server identity", () => assert.deepEqual(client.getServerVersion(), { name: "Ambrel", version: "1.0.0" }));
const { tools } = await client.listTools();
check("42 tools in table order with their descriptions", () =>
  assert.deepEqual(tools.map((t) => [t.name, t.description]), TOOLS));
const schema = (n) => tools.find((t) => t.name === n).inputSchema;
check("insert_disk's schema", () =>
  assert.deepEqual(schema("insert_disk"), {
    type: "object",
    properties: {
      drive: { type: "integer", description: "description:Drive number (0-2),minimum:0,maximum:2" },
      filename: { type: "string", description: "description:Path to disk image file" },
    },
    required: ["drive", "filename"],
    additionalProperties: false,
  }));
check("reboot's schema", () => assert.deepEqual(schema("reboot"), { type: "object", additionalProperties: false }));

// The machine comes up while we talk: the first memory call waits for it.
let r = await call("write_memory", { address: 768, value: 169 });
check("write_memory", () => assert.equal(text(r), "Memory at $0300 set to $A9 (169)"));
r = await call("read_memory", { address: 768 });
check("read_memory", () => assert.equal(text(r), "Memory at $0300: $A9 (169)"));
let refused;
try {
  await call("read_memory", { address: 768, extra: 1 });
} catch (e) {
  refused = e;
}
check("an unknown property is a protocol error -32602", () => {
  assert.ok(refused instanceof McpError, String(refused));
  assert.equal(refused.code, -32602);
});
r = await call("write_memory_range", { address: 65535, values: [1, 2] });
check("write_memory_range past the end", () => {
  assert.equal(r.isError, true);
  assert.equal(text(r), "memory range exceeds address space");
});
r = await call("insert_disk_file", { drive: 7, filepath: "x" });
check("insert_disk_file drive 7", () => {
  assert.equal(r.isError, true);
  assert.equal(text(r), "invalid drive number 7 (must be 0-2)");
});
const p1 = text(await call("pause")), p2 = text(await call("pause"));
check("pause twice", () => assert.deepEqual([p1, p2], ["Emulator paused", "Emulator resumed"]));

// The slot boots by running its boot program and then NEW, so the first
// prompt has an empty program: a program written before that prompt goes
// with the boot program's.
// A new user's first start shows the release notes over the text screen:
// Escape leaves them, as the user would press it on seeing them.
let looks = 0;
const first = await until("the first prompt", async () => {
  const t = text(await call("get_text_screen"));
  const ok = /(^|\n)\]\s*$/.test(t);
  if (!ok && /No active TEXT/.test(t) && looks++ % 4 === 3) await call("key_event", { key: 27, action: 1 });
  return { ok, t };
});
check("the first prompt, the release notes left", () => assert.ok(first.ok, JSON.stringify(first.t)));
// At the prompt no 6502 code runs: the drives take an insert and an eject at once.
const mcpDisk = home + "/Documents/Ambrel/mcp.dsk";
fs.writeFileSync(mcpDisk, Buffer.alloc(143360));
r = await call("insert_disk", { drive: 0, filename: mcpDisk });
check("insert_disk at the prompt", () => assert.equal(text(r), "Disk inserted in drive 0: " + mcpDisk));
r = await call("eject_disk", { drive: 0 });
const mounted = text(await call("get_mounted_disks"));
check("eject_disk at the prompt empties the drive at once", () => assert.match(mounted, /No disks mounted/));
r = await call("applesoft_write", { code: '10 PRINT "HI"\n20 END' });
check("applesoft_write", () => assert.match(text(r), /^Wrote \d+ bytes of tokenized BASIC to memory at \$0801$/));
r = await call("applesoft_read");
check("applesoft_read lists both lines", () => {
  assert.match(text(r), /10 +PRINT "HI"/);
  assert.match(text(r), /20 +END/);
});
r = await call("get_current_graphics_data");
check("no graphics mode on the text screen", () => assert.equal(text(r), "No graphics mode active - currently in TEXT mode"));

r = await call("type_text", { text: "PRINT 6*7\n" });
check("type_text", () => assert.equal(text(r), "Typing 10 characters with 50ms delay between keystrokes"));
const screen = await until("42 on the screen", async () => {
  const t = text(await call("get_text_screen"));
  return { ok: /(^|\n)42\s*(\n|$)/.test(t), t };
});
check("the typed line's answer is on the text screen", () => assert.ok(screen.ok, JSON.stringify(screen.t)));

r = await call("write_interpreter_code", { code: "HGR\nHCOLOR=3\nHPLOT 0,0 TO 1,0", dialect: "fp" });
check("write_interpreter_code", () => assert.equal(text(r), "Appended to Applesoft/Vastrel code (3 lines)"));
const hgr = await until("hi-res page 1", async () => {
  const t = text(await call("get_current_graphics_data", { w: 2, h: 1 }));
  try {
    const d = JSON.parse(t);
    return { ok: d.mode === "HGR1" && d.pixels[0] === 3 && d.pixels[1] === 3, d };
  } catch {
    return { ok: false, d: t };
  }
}, 30);
check("HGR1 with two white pixels", () => {
  assert.ok(hgr.ok, JSON.stringify(hgr.d));
  assert.equal(hgr.d.fullWidth, 280);
  assert.equal(hgr.d.width, 2);
});
// The interpreter's slot runs no 6502: its picture is composed from memory.
r = await call("get_graphics_screen");
check("get_graphics_screen of the interpreter's slot is a 560x384 PNG with the line lit", () => {
  const item = r.content[0];
  assert.equal(item.type, "image", JSON.stringify(r).slice(0, 200));
  assert.equal(item._meta.subject, "Apple II Video Screen");
  const png = Buffer.from(item.data, "base64");
  assert.equal(png.readUInt32BE(16), 560);
  assert.equal(png.readUInt32BE(20), 384);
  const lit = pngRowsLit(png);
  assert.ok(lit[0], "the top row has lit dots");
  assert.ok(!lit[100], "row 100 is black");
});
check("no protocol faults on the stream", () => assert.deepEqual(protocolFaults, []));
check("the console went to standard error", () => assert.ok(stderr.includes("Letting gfx core take over..."), stderr.slice(-500)));
await client.close();

// Debugging on the Apple II's own ROM, whose 6502 runs all the time.
await start(["-profile", "apple2"]);
// The picture comes from the scan renderer, which the running 6502 drives.
r = await call("get_graphics_screen");
check("get_graphics_screen is a 560x384 PNG", () => {
  const item = r.content[0];
  assert.equal(item.type, "image", JSON.stringify(r).slice(0, 200));
  assert.equal(item.mimeType, "image/png");
  assert.equal(item._meta.subject, "Apple II Video Screen");
  const png = Buffer.from(item.data, "base64");
  assert.equal(png.readUInt32BE(16), 560);
  assert.equal(png.readUInt32BE(20), 384);
});

// The machine may still be starting (its slot is built again early on,
// with a new 6502 at the ROM's entry): the registers set below are kept
// only once it runs for good, when no new start was printed for 2 s.
let starts = -1, quietSince = Date.now();
await until("the machine has started for good", async () => {
  const n = stderr.split("Inited CPU for exec").length - 1;
  if (n !== starts) {
    starts = n;
    quietSince = Date.now();
  }
  return { ok: n > 0 && Date.now() - quietSince >= 2000 };
}, 30);
r = await call("debug_memory_write", { address: 768, data: [169, 1, 76, 0, 3] });
check("debug_memory_write", () => assert.equal(text(r), "Wrote 5 bytes to memory at $0300"));
r = await call("debug_memory_read", { address: 768, count: 5 });
check("debug_memory_read reads them back", () => assert.ok(text(r).includes("0300: A9 01 4C 00 03  |..L..|"), text(r)));
r = await call("debug_breakpoint_add", { address: 770 });
check("debug_breakpoint_add", () => assert.equal(text(r), "Breakpoint added at $0302"));
r = await call("debug_register_set", { register: "pc", value: 768 });
check("debug_register_set", () => assert.equal(text(r), "Register PC set to $300 (768)"));
r = await call("debug_cpu_control", { action: "continue" });
check("debug_cpu_control continue", () => assert.equal(text(r), "CPU resumed"));
const regs = await until("the breakpoint", async () => {
  const t = text(await call("debug_register_get"));
  return { ok: t.includes("PC: $0302"), t };
}, 20);
check("the CPU stops at the breakpoint", () => assert.ok(regs.ok, regs.t));
if (!regs.ok) console.log(text(await call("debug_instruction_trace", { backlog: 4, lookahead: 4 })));
r = await call("debug_breakpoint_list");
check("debug_breakpoint_list", () => assert.equal(text(r), "Total breakpoints: 1\n[0] PC=$0302 - enabled\n"));
r = await call("disassemble", { address: 768, count: 2 });
check("disassemble", () => assert.ok(text(r).includes("$0300   A9 01       LDA #$01 ; 2 cycles"), text(r)));
await sleep(1000);
check("the debugger's page was opened once", () =>
  assert.deepEqual(fs.readFileSync(urls, "utf8").trim().split("\n"), ["http://localhost:9502/?attach=1"]));

check("no protocol faults on the stream", () => assert.deepEqual(protocolFaults, []));
check("the console went to standard error", () => assert.ok(stderr.includes("Letting gfx core take over..."), stderr.slice(-500)));
await client.close();
console.log("checks: " + failed + " failed");
process.exit(failed ? 1 : 0);
