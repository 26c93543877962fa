// The fixed word offsets of a slot's memory above the CPU address space:
// soft registers, mailboxes and buffers through which threads pass flags and
// requests without locks. These offsets are a stored format: freeze files
// keep the whole slot memory and memory sharing carries offsets between
// instances, so they never move. Every user names them from here.
//
// Layout of one slot (decimal word offsets):
//   0 .. 65535          CPU address space, through the slot's MMU
//   65536 .. 131071     second 64K bank; 0x1FFF8..0x1FFFF hold the profile name
//   131072 up           layer buffers named by the machine profile
//   655085 up           sprite controller
//   697759 .. 697888    synthesiser playback path
//   697889 .. 698016    synthesiser mailbox, 64 (command, operand) pairs
//   699043 (80)         on-screen-display camera
//   699123 .. 699392    lighting, overlay, backdrop
//   699393 (80)         heads-up camera; 699473 + 80n the eight scene cameras
//   700113 .. 700119    camera selection, command redirect, I/O chip paging
//   700132 + 29995d     Disk II drive d state; 760122 .. 760131 controller
//   760132 .. 761674    render, control and state registers, inline images
//   761684 .. 761704    key buffer and paddles
//   761707 + 256n       text-layer descriptors; 765803 + 256n graphics ones
//   769899 .. 817903    audio channel 0; 817904 .. 865908 audio channel 1
//   880159 .. 1024570   music, beeper, camera command, tone, colour, mouse,
//                       meta key, counters
#pragma once

namespace ambrel::memory {

// Second bank: profile file name, 32 bytes packed four a word.
inline constexpr int OProfileName = 0x1FFF8;
inline constexpr int OLayerBuffers = 131072;
inline constexpr int OSpriteController = 655085;

// Synthesiser playback path and mailbox.
inline constexpr int OBrumellePathFlag = 697759;
inline constexpr int OBrumellePathLen = 697760;
inline constexpr int OBrumellePath = 697761;     // + byte position, at most 128
inline constexpr int OBrumelleMailbox = 697889;  // + 2p command, + 2p + 1 operand
inline constexpr int OBrumelleMailboxEnd = 698016;
inline constexpr int kBrumellePorts = 64;

inline constexpr int OCameraOSD = 699043;
inline constexpr int OSlotHalt = 699123;
inline constexpr int ODiffuseLevel = 699124;
inline constexpr int OAmbientLevel = 699125;
inline constexpr int OUppercaseOnly = 699126;
inline constexpr int OOverlayLen = 699127;
inline constexpr int OOverlayPath = 699128;
inline constexpr int OBackdropPos = 699256;  // X, Y, Z as float64 bits
inline constexpr int OBackdropFollow = 699259;
inline constexpr int OBackdropZoomFactor = 699260;
inline constexpr int OBackdropZoom = 699261;
inline constexpr int OBackdropOpacity = 699262;
inline constexpr int OBackdropCamera = 699263;
inline constexpr int OBackdropLen = 699264;  // bit 31 set: backdrop is new
inline constexpr int OBackdropPath = 699265;
inline constexpr int OCameraHUD = 699393;
inline constexpr int OCameraScene = 699473;  // + 80n, n = 0..7
inline constexpr int kCameraWords = 80;

inline constexpr int OCameraView = 700113;
inline constexpr int OCameraConfigure = 700114;
inline constexpr int OTargetSlot = 700115;
inline constexpr int OIOSelect = 700116;
inline constexpr int OIOInternalROM = 700117;
inline constexpr int OIOPeripheralROMSlot = 700118;
inline constexpr int OIOC8ROMType = 700119;

inline constexpr int ODiskIIDrive = 700132;  // + 29995d, d = 0, 1
inline constexpr int kDiskIIDriveWords = 29995;
inline constexpr int ODiskIIController = 760122;  // to 760131

inline constexpr int OVoxelDepth = 760132;
inline constexpr int OSpectrumRender = 760642;
inline constexpr int OSHRRender = 760643;
inline constexpr int OGRRender = 760644;
inline constexpr int OHGRRender = 760645;
inline constexpr int ODHGRRender = 760646;
inline constexpr int OVideoTint = 760647;
inline constexpr int OHelpInterrupt = 760648;
inline constexpr int OAltChars = 760649;
inline constexpr int OSlotInterrupt = 760650;
inline constexpr int OSlotRestart = 760651;
inline constexpr int OCPUHalt = 760652;
inline constexpr int OCPUBreak = 760653;
inline constexpr int OLED0 = 760654;
inline constexpr int OLED1 = 760655;
inline constexpr int OInlineImageCount = 760656;
inline constexpr int OInlineImages = 760657;    // + 100n
inline constexpr int OInlineImageIDs = 761657;  // + n
inline constexpr int OActiveState = 761667;
inline constexpr int OLayerState = 761668;
inline constexpr int OProcessorState = 761669;
inline constexpr int OZeroPageState = 761670;
inline constexpr int OPDState = 761671;
inline constexpr int ODefaultProfile = 761672;
inline constexpr int OLayerForceState = 761673;
inline constexpr int OLogMode = 761674;

inline constexpr int OKeyBufferCount = 761684;
inline constexpr int OKeyBuffer = 761685;  // 16 keys, oldest first
inline constexpr int kKeyBufferSize = 16;
inline constexpr int OPaddles = 761701;  // paddles 0..3

inline constexpr int OTextLayers = 761707;      // + 256n
inline constexpr int OGraphicsLayers = 765803;  // + 256n
inline constexpr int kLayerDescriptorWords = 256;

// Audio channels: doorbell, rate word, count, samples.
inline constexpr int OAudio0Doorbell = 769899;
inline constexpr int OSpeakerMode = 769900;
inline constexpr int OAudio0Rate = 769901;
inline constexpr int OAudio0Count = 769903;
inline constexpr int OAudio0Samples = 769904;
inline constexpr int OAudio1Doorbell = 817904;
inline constexpr int OAudio1Rate = 817906;
inline constexpr int OAudio1Count = 817908;
inline constexpr int OAudio1Samples = 817909;
inline constexpr int kAudioMaxSamples = 48000;
inline constexpr int kAudioRateCompressed = 0x10000;
inline constexpr int kAudioRateSilent = 0x20000;

inline constexpr int OMusicVolume = 880159;
inline constexpr int OBeeperTone = 990404;  // 999999 = clear without sound
inline constexpr int OBeeperLength = 990405;
inline constexpr int OHUDCameraCommand = 990409;   // 512 words
inline constexpr int OTextCameraCommand = 990922;  // code, length, characters
inline constexpr int OCustomTonePending = 991434;
inline constexpr int OCustomToneCount = 991435;
inline constexpr int OCustomToneData = 991436;

inline constexpr int OBGColor = 1024204;
inline constexpr int OPixelSize = 1024205;
inline constexpr int OMouseButtons = 1024206;
inline constexpr int OMouseX = 1024207;
inline constexpr int OMouseY = 1024208;
inline constexpr int OMetaKey = 1024209;
inline constexpr int OCounters = 1024210;  // + n, n = 0..255
inline constexpr int OSlotMenu = 1024266;  // the same word as counter 56
inline constexpr int OIOKeyboard = 1024570;

// Texts in registers hold at most this many bytes.
inline constexpr int kRegisterTextMax = 128;

}  // namespace ambrel::memory
