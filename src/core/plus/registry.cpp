// The key table of the extended command set and its registration.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/interfaces/command_tables.h"
#include "core/interfaces/dialecter.h"
#include "core/plus/families.h"
#include "core/plus/plus.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

// One namespace per line: "name=Type" for each key, a "*" after the name
// for a hidden key; "a_to_z" stands for the 26 letter keys of @key.
struct NamespaceRow {
  const char* ns;
  const char* keys;
};

constexpr NamespaceRow kKeys[] = {
    {"@asm", "build=PlusAssemble"},
    {"@audio", "play=PlusPlay stream=PlusBGMusic stop=PlusStreamStop pause=PlusStreamPause resume=PlusStreamResume"},
    {"@auth", "login*=PlusAuthLogin register*=PlusAuthRegister"},
    {"@backdrop", "filename=PlusBackdropFilename opacity=PlusBackdropOpacity zoom=PlusBackdropZoom zrat=PlusBackdropZoomFactor camtrack=PlusBackdropCamTrack pos=PlusBackdropPos move=PlusBackdropMove reset=PlusBackdropReset"},
    {"@brumelle", "play=PlusBrumellePlay"},
    {"@bug", "list=PlusBugList create=PlusBugCreate show=PlusBugShow close=PlusBugClose comment=PlusBugComment load=PlusBugLoad"},
    {"@builtin", "forum=PlusBuiltinForum chat=PlusBuiltinChat"},
    {"@camera", "reset=PlusCamReset dolly=PlusCamDolly zoom=PlusCamZoom location=PlusCamLoc move=PlusCamMove pivpnt=PlusCamPivPnt rotate=PlusCamAng orbit=PlusCamOrbit select=PlusCamSelect view=PlusCamView shake=PlusCamShake params=PlusCameraSave aspect=PlusCamAspect updir=PlusCamUpDir rightdir=PlusCamRightDir viewdir=PlusCamViewDir pan=PlusCamPan"},
    {"@color", "tint=PlusPaletteTint bg=PlusBGColor fg=PlusFGColor background=PlusCGColor offset=PlusPaletteOffset depth=PlusPaletteDepth rgba=PlusPaletteRGBA palette=PlusPaletteSelect reset=PlusPaletteReset rotate=PlusRotPal text=PlusTextRGBA"},
    {"@counter", "value=PlusMemCounterVal bump=PlusMemCounterBump set=PlusMemCounterBumpSet"},
    {"@cpu", "throttle=PlusCPUThrottle switch=PlusSwitchCPU zeropage=PlusZeroPage prodos=PlusProDOS txs=PlusTXS speed=PlusCPUSpeed"},
    {"@cube", "plot=PlusCubePlot line=PlusCubeLine"},
    {"@cursor", "push=PlusPushCursor pop=PlusPopCursor hide=PlusHideCursor show=PlusShowCursor position=PlusCursorPosition"},
    {"@db", "connect*=PlusAppDBConnect do*=PlusAppDBQuery count*=PlusAppDBResultCount fetch*=PlusAppDBFetch dosub*=PlusAppDBQuerySub prepare*=PlusAppDBPrepare unsub*=PlusAppDBUnsub"},
    {"@disk", "info=PlusGetDisk insert=PlusDiskIIInsert swap=PlusDiskIISwap"},
    {"@dos", "mkdir=PlusMkDir cd=PlusCd dir=PlusDir ls=PlusDir del=PlusDelete rm=PlusDelete copy=PlusCopy cp=PlusCopy grant=PlusGrant revoke=PlusRevoke meta=PlusMetaMod mount=PlusMount open=PlusDOSOPEN close=PlusDOSCLOSE read=PlusDOSREAD write=PlusDOSWRITE append=PlusDOSAPPEND chain=PlusDOSCHAIN paramcount=PlusParamCount param=PlusParam programdir=PlusProgramDir"},
    {"@draw", "image*=PlusPNG2HGR rect*=PlusPNGRect line=PlusDrawLine arc=PlusDrawArc poly=PlusDrawPoly box=PlusDrawRect circle=PlusDrawCircle"},
    {"@feature", "list=PlusFeatureList create=PlusFeatureCreate show=PlusBugShow close=PlusBugClose comment=PlusBugComment load=PlusBugLoad"},
    {"@fill", "poly=PlusDrawPolyF box=PlusDrawRectF circle=PlusDrawCircleF point=PlusFillPoint screen=PlusFillScreen"},
    {"@gfx", "hgrpixel=PlusPixelSize"},
    {"@image", "draw=PlusPNG2HGR rect=PlusPNGRect colorspace=PlusColorSpace"},
    {"@imagemap", "add=PlusImageMapAdd clear=PlusImageMapClear"},
    {"@input", "uppercase=PlusUpperCase"},
    {"@key", "type=PlusKeyType a_to_z=PlusKey redirect=PlusKeyRedirect"},
    {"@layer", "move=PlusLayerPos pos=PlusLayerGlobalPos"},
    {"@light", "ambient=PlusLightAmbient diffuse=PlusLightDiffuse"},
    {"@log", "debug=PlusDebug mode=PlusLogging"},
    {"@mem", "range=PlusMemRange peek=PlusMemPeek poke=PlusMemPoke lock=PlusMemLock"},
    {"@mixer", "master=PlusVolumeMaster speaker=PlusVolumeSpeaker mute=PlusVolumeMute"},
    {"@mode", "video=PlusVideoMode font=PlusTextMode hgr=PlusSwitchHGR"},
    {"@mouse", "pos=PlusMousePos select=PlusMouseSelect button=PlusMouseButton"},
    {"@music", "edit=PlusCadenzio play=PlusCadenzioPlayer pattern=PlusCadenzioPattern pause=PlusCadenzioPause notes=PlusMusic instrument=PlusInstrument noise=PlusNoise tone=PlusSound stop=PlusAudioStop chanselect=PlusTrackerChanSelect speed=PlusTrackerTempo resume=PlusAudioResume"},
    {"@overlay", "filename=PlusOverlayFilename"},
    {"@paddle", "value=PlusPaddleValue button=PlusPaddleButton swap=PlusJoyToggle"},
    {"@project", "new=PlusProjectCreate use=PlusProjectUse close=PlusProjectClose"},
    {"@render", "shr=PlusRenderSHR hgr=PlusRenderHGR dhgr=PlusRenderDHGR suspend=PlusRenderSuspend"},
    {"@scan", "sequence=PlusAnalyzeFindSeq jumps=PlusAnalyzeFindJump"},
    {"@screen", "contains=PlusScreenScrape read=PlusScreenTextCapture"},
    {"@share", "sendmessage=PlusSendMsg getmessages=PlusGetMsgs connect=PlusConnect getcontrol=PlusGetControls getremotes=PlusGetRemotes endremotes=PlusEndRemotes controls=PlusAllocControl transfer=PlusTransfer command=PlusShareCommand input=PlusShareInput"},
    {"@sprite", "reset=PlusSpriteReset on=PlusSpriteOn off=PlusSpriteOff xpos=PlusSpriteXPos ypos=PlusSpriteYPos rotate=PlusSpriteRotate flip=PlusSpriteFlip scale=PlusSpriteScale define=PlusSpriteDefine place=PlusSpritePlace test=PlusSpriteTest collision=PlusSpriteCollision bounds=PlusSpriteBounds stamp=PlusSpriteStamp unstamp=PlusSpriteUnstamp color=PlusSpriteColor copy=PlusSpriteCopy"},
    {"@string", "wrap=PlusTextWrap uppercase=PlusStringUpper lowercase=PlusStringLower"},
    {"@system", "log=PlusLog launch=PlusLaunch monitor=PlusMonitor catalog=PlusCatalog hasnetwork=PlusNetworkOK setkey=PlusSetSKV getkey=PlusGetSKV noaspect=PlusBlockPC spawn=PlusSpawn echo*=PlusEcho nobreak=PlusNoBreak norestore=PlusNoRestore exit=PlusExit mousekeys=PlusAltCase disableslot=PlusDisableSlot ignoreaudio=PlusNoAudio thaw=PlusThaw uptime=PlusUpTime boottime=PlusBootTime pause=PlusPause shim=PlusTest new=PlusActivateSlot switch=PlusInputSwitch paddle*=PlusPaddleValue textbox=PlusDrawBox feedback=PlusFeedback showmotd=PlusDisplayMOTD setmotd=PlusSetMOTD nbi=PlusInput launchdebug=PlusLaunchDebug"},
    {"@text", "font=PlusTextFont echo=PlusEcho color=PlusTextColor size=PlusTextMode reset=PlusFontReset shade=PlusShade copy=PlusTextCopy posfg=PlusPositionFG posbg=PlusPositionBG"},
    {"@textdraw", "color*=PlusTextDrawColor pos*=PlusTextDrawPos width*=PlusTextDrawWidth height*=PlusTextDrawHeight inverse*=PlusTextDrawInverse print*=PlusTextDrawPrint font*=PlusTextDrawFont"},
    {"@trigger", "def=PlusTriggerDef"},
    {"@turtle", "exec=PlusTurtleExec load=PlusTurtleLoad last=PlusTurtleLast location=PlusTurtleLocation heading=PlusTurtleHeading procedure=PlusTurtleProc loadstate=PlusTurtleLoadState savestate=PlusTurtleSaveState semaphore=PlusTurtleSemaphore pots=PlusTurtlePots camera=PlusTurtleCamera stop=PlusTurtleStop pause=PlusTurtlePause cont=PlusTurtleCont"},
    {"@typeset", "color=PlusTextDrawColor pos=PlusTextDrawPos width=PlusTextDrawWidth height=PlusTextDrawHeight inverse=PlusTextDrawInverse print=PlusTextDrawPrint font=PlusTextDrawFont"},
    {"@user", "setkey=PlusSetUKV getkey=PlusGetUKV firstname=PlusUserFirstname lastname=PlusUserLastname gender=PlusUserGender dob=PlusUserDOB changepassword=PlusUserDOB name=PlusUserName"},
    {"@video", "record=PlusRecordStart stop=PlusRecordStop play=PlusRecordPlay slice=PlusRecordSlice"},
    {"@vm", "interpreter=PlusVMLaunch redirect=PlusSlotSelect default=PlusSlotDefault target=PlusSlotTarget restart=PlusReboot var=PlusVarSlot enable=PlusEnableSlot force=PlusForceRenderSlot disable=PlusDisableSlotV select=PlusSelectSlot exec=PlusSlotDo id=PlusSlotID pause=PlusSlotPause speaker=PlusVMSpeaker restore=PlusVMRestore launchpak=PlusVMLaunchPAK"},
    {"@window", "add=PlusAddWindow use=PlusUseWindow"},
    {"@zone", "create=PlusZoneCreate rgba=PlusZoneRGBA depth=PlusZoneDepth offset=PlusZoneOffset reset=PlusZoneReset delete=PlusZoneDelete init=PlusZoneInit"},
};

// The shell's namespaces, written without the at-sign.
constexpr NamespaceRow kShellKeys[] = {
    {"color", "bg=PlusBGColor fg=PlusFGColor cg=PlusCGColor"},
    {"system", "spawn=PlusSpawn echo=PlusEcho nobreak=PlusNoBreak exit=PlusExit cputhrottle=PlusCPUThrottle uptime=PlusUpTime boottime=PlusBootTime pause=PlusPause connect=PlusConnect shim=PlusTest"},
    {"mode", "video=PlusVideoMode font=PlusTextMode hgr=PlusSwitchHGR"},
    {"dos", "mkdir=PlusMkDir cd=PlusCd dir=PlusDir ls=PlusDir del=PlusDelete rm=PlusDelete copy=PlusCopy cp=PlusCopy grant=PlusGrant revoke=PlusRevoke paramcount=PlusParamCount param=PlusParam programdir=PlusProgramDir"},
};

struct Key {
  std::string ns, name;  // name without the brace
  std::string braced;    // the name as the tables key it, "name{"
  Constructor make;      // none: a placeholder
  bool hidden;
  bool letters;  // the 26 letter keys
};

const ConstructorTable& Constructors() {
  static const ConstructorTable table = [] {
    ConstructorTable t;
    AddSystemTypes(t);
    AddMachineTypes(t);
    AddInputTypes(t);
    AddSoundTypes(t);
    AddMediaTypes(t);
    AddMusicTypes(t);
    AddDrawTypes(t);
    AddColourTypes(t);
    AddDosTypes(t);
    AddTextTypes(t);
    AddSpriteTypes(t);
    AddRenderTypes(t);
    AddCameraTypes(t);
    AddSceneTypes(t);
    AddImageTypes(t);
    AddTypesetTypes(t);
    AddTurtleTypes(t);
    AddOnlineTypes(t);
    AddDatabaseTypes(t);
    AddReportTypes(t);
    AddShareTypes(t);
    AddFeedbackTypes(t);
    return t;
  }();
  return table;
}

template <std::size_t N>
std::vector<Key> Parse(const NamespaceRow (&rows)[N]) {
  std::vector<Key> keys;
  for (const NamespaceRow& row : rows) {
    for (const std::string& item : utils::Split(row.keys, ' ')) {
      if (item.empty()) continue;
      const auto eq = item.find('=');
      std::string name = item.substr(0, eq);
      const std::string type = item.substr(eq + 1);
      const bool hidden = !name.empty() && name.back() == '*';
      if (hidden) name.pop_back();
      auto it = Constructors().find(type);
      keys.push_back({row.ns, name, name + "{", it == Constructors().end() ? nullptr : it->second,
                      hidden, name == "a_to_z"});
    }
  }
  return keys;
}

const std::vector<Key>& BasicKeys() {
  static const std::vector<Key> keys = Parse(kKeys);
  return keys;
}

const std::vector<Key>& ShellKeys() {
  static const std::vector<Key> keys = Parse(kShellKeys);
  return keys;
}

std::shared_ptr<PlusCommand> Build(const Key& k) {
  std::shared_ptr<PlusCommand> f =
      k.make ? k.make() : std::make_shared<PlusPlaceholder>(k.ns, k.name);
  if (k.hidden) f->SetHidden(true);
  return f;
}

void File(interfaces::Dialecter& d, const std::vector<Key>& keys) {
  static const std::vector<std::string> letters = [] {
    std::vector<std::string> v;
    for (char c = 'a'; c <= 'z'; ++c) v.push_back(std::string(1, c) + "{");
    return v;
  }();
  for (const Key& k : keys) {
    if (k.letters) {
      for (int c = 'a'; c <= 'z'; ++c)
        d.AddPlusFunction(k.ns, letters[static_cast<std::size_t>(c - 'a')], NewPlusKey(0xE010 + c));
      continue;
    }
    if (k.hidden) d.AddHiddenPlusFunction(k.ns, k.braced, Build(k));
    else d.AddPlusFunction(k.ns, k.braced, Build(k));
  }
}

}  // namespace

void RegisterFunctions(interfaces::Dialecter& d) { File(d, BasicKeys()); }

void RegisterShellFunctions(interfaces::Dialecter& d) { File(d, ShellKeys()); }

std::vector<std::string> Completions(const interfaces::NameSpaceFunctionList& table) {
  std::vector<std::string> out;
  for (const auto& [ns, list] : table.Content)
    for (const auto& [key, f] : list.Content)
      if (f && !f->IsHidden()) out.push_back(ns + "." + key);
  std::sort(out.begin(), out.end());
  return out;
}

Constructor FindConstructor(std::string_view type) {
  auto it = Constructors().find(type);
  return it == Constructors().end() ? nullptr : it->second;
}

std::shared_ptr<interfaces::Functioner> NewCommand(std::string_view type) {
  const Constructor make = FindConstructor(type);
  return make ? make() : nullptr;
}

}  // namespace ambrel::plus
