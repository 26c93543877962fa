// The Logo dialect's rows for the turtle (motion, position, pen and fill,
// screens, shapes, 3-D text, tags, models and pictures), the camera, sound
// and music, and the workspace editor.
#include "core/dialect/logo/rows.h"

#include "core/dialect/logo/prim_edit.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/turtle_prims.h"

namespace ambrel::logo::table {

// A row fills exactly one of its two makers and leaves the other null: a command row has the null
// last, a reporter row has it in the middle. Code that walks the table has to test which one is
// set before calling it. The words in one row are aliases that share a maker, so `fd` and
// `forward` cannot drift apart. Adding a primitive means adding a row with its words first, then a
// command maker or a reporter maker, and null for the other.
const std::vector<PrimitiveRow>& TurtleRows() {
  // Built on the first call and shared by later ones; C++ makes that initialisation happen once
  // even with several threads. Rows hold plain function pointers, so no primitive exists until a
  // maker is called. `fd` default-constructs TurtleStepOf with step type 5 and steps 1|2|4 = 7;
  // `lt` has type 9 and steps 1|2 = 3. `arc` and `pie` share one class with the step pair 37 and
  // 38: `arc` leaves both flags false, `pie` sets `solid` and `percent`. Class names can mislead:
  // `cs` makes StandardCommandHOME, while `home` makes StandardCommandHOMETURTLE.
  static const std::vector<PrimitiveRow> rows = {
      // The turtle: motion.
      {{"fd", "forward"}, Make<StandardCommandFD>, nullptr},
      {{"bk", "back"}, Make<StandardCommandBK>, nullptr},
      {{"raise", "ra"}, Make<StandardCommandRAISE>, nullptr},
      {{"lower", "lo"}, Make<StandardCommandLOWER>, nullptr},
      {{"shufl", "sl"}, Make<StandardCommandSHUFL>, nullptr},
      {{"shufr", "sr"}, Make<StandardCommandSHUFR>, nullptr},
      {{"lt", "left"}, Make<StandardCommandLT>, nullptr},
      {{"rt", "right"}, Make<StandardCommandRT>, nullptr},
      {{"up"}, Make<StandardCommandUP>, nullptr},
      {{"dn", "down"}, Make<StandardCommandDN>, nullptr},
      {{"rl", "rollleft"}, Make<StandardCommandRL>, nullptr},
      {{"rr", "rollright"}, Make<StandardCommandRR>, nullptr},
      {{"home"}, Make<StandardCommandHOMETURTLE>, nullptr},
      {{"backtrack", "bt"}, Make<StandardCommandBACKTRACK>, nullptr},
      // The turtle: position and orientation.
      {{"setpos", "setxy"}, Make<StandardCommandSETPOSXY>, nullptr},
      {{"setpos3d"}, Make<StandardCommandSETPOS3>, nullptr},
      {{"setx"}, Make<StandardCommandSETX>, nullptr},
      {{"sety"}, Make<StandardCommandSETY>, nullptr},
      {{"seth", "setheading"}, Make<StandardCommandSETH>, nullptr},
      {{"setp", "setpitch"}, Make<StandardCommandSETP>, nullptr},
      {{"setr", "setroll"}, Make<StandardCommandSETR>, nullptr},
      {{"sethome"}, Make<StandardCommandSETHOME>, nullptr},
      {{"pos"}, nullptr, Report<StandardFunctionPOS>},
      {{"pos3d"}, nullptr, Report<StandardFunctionPOS3>},
      {{"xpos", "xcor"}, nullptr, Report<StandardFunctionXPOS>},
      {{"ypos", "ycor"}, nullptr, Report<StandardFunctionYPOS>},
      {{"zpos", "zcor"}, nullptr, Report<StandardFunctionZPOS>},
      {{"heading"}, nullptr, Report<StandardFunctionHEADING>},
      {{"pitch"}, nullptr, Report<StandardFunctionPITCH>},
      {{"roll"}, nullptr, Report<StandardFunctionROLL>},
      {{"pencolor"}, nullptr, Report<StandardFunctionPENCOLOR>},
      // The turtle: pen and fill.
      {{"pu", "penup"}, Make<StandardCommandPENUP>, nullptr},
      {{"pd", "pendown"}, Make<StandardCommandPENDOWN>, nullptr},
      {{"setpc"}, Make<StandardCommandPENCOLOR>, nullptr},
      {{"fc", "ftcolor", "setfc"}, Make<StandardCommandFILLCOLOR>, nullptr},
      {{"setpopa"}, Make<StandardCommandPENOPACITY>, nullptr},
      {{"setfopa"}, Make<StandardCommandFILLOPACITY>, nullptr},
      {{"setpenwidth"}, Make<StandardCommandSETWIDTH>, nullptr},
      // The turtle: screens, bounds and visibility.
      {{"cs", "clearscreen"}, Make<StandardCommandHOME>, nullptr},
      {{"clean"}, Make<StandardCommandCLEAN>, nullptr},
      {{"ts", "textscreen"}, Make<StandardCommandTEXT>, nullptr},
      {{"ss", "splitscreen"},
       []() -> CommandPtr {
         // `ss` and `fs` share this class and differ only in `Split`, which starts false. Make
         // leaves it so, which is what `fs` uses; Solid sets other members, `solid` and `percent`,
         // which this class does not declare. The row therefore brings its own maker.
         auto c = std::make_shared<StandardCommandGRAPHICS>();
         // Set while the pointer still has its concrete type, because the row hands the command on
         // as a Commander pointer, through which `Split` cannot be reached without a cast.
         c->Split = true;
         // The pointer converts to CommandPtr here. The lambda spells out that return type because
         // a deduced one would be a pointer to the concrete class, and the lambda would then no
         // longer convert to the row's function pointer. It must also stay free of captures for
         // that conversion.
         return c;
       },
       nullptr},
      {{"fs", "fullscreen"}, Make<StandardCommandGRAPHICS>, nullptr},
      {{"os", "overlayscreen"}, Make<StandardCommandOVERLAYSCREEN>, nullptr},
      {{"setbg"}, Make<StandardCommandSETBG>, nullptr},
      {{"window"}, Make<StandardCommandWINDOW>, nullptr},
      {{"fence"}, Make<StandardCommandFENCE>, nullptr},
      {{"wrap"}, Make<StandardCommandWRAP>, nullptr},
      {{"colors"}, Make<StandardCommandCOLORS>, nullptr},
      {{"setturtle"}, Make<StandardCommandSETTURTLE>, nullptr},
      {{"st", "showturtle"}, Make<StandardCommandSHOWTURTLE>, nullptr},
      {{"ht", "hideturtle"}, Make<StandardCommandHIDETURTLE>, nullptr},
      {{"setrender"}, Make<StandardCommandSETRENDER>, nullptr},
      // The turtle: shapes, outline and solid.
      {{"arc"}, Make<StandardCommandARC>, nullptr},
      {{"pie"}, Solid<StandardCommandARC, true>, nullptr},
      {{"circle"}, Make<StandardCommandCIRCLE>, nullptr},
      {{"spot"}, Solid<StandardCommandCIRCLE>, nullptr},
      {{"cube"}, Make<StandardCommandCUBE>, nullptr},
      {{"voxel"}, Solid<StandardCommandCUBE>, nullptr},
      {{"cuboid"}, Make<StandardCommandCUBEXYZ>, nullptr},
      {{"voxeloid"}, Solid<StandardCommandCUBEXYZ>, nullptr},
      {{"ft", "filledtriangle", "iso"}, Solid<StandardCommandFT>, nullptr},
      {{"poly"}, Make<StandardCommandPOLY>, nullptr},
      {{"polyspot"}, Solid<StandardCommandPOLY>, nullptr},
      {{"pyramid"}, Solid<StandardCommandPYRAMID>, nullptr},
      {{"box"}, Make<StandardCommandQUAD>, nullptr},
      {{"square"}, Solid<StandardCommandQUAD>, nullptr},
      {{"rect"}, Make<StandardCommandQUADXY>, nullptr},
      {{"quad"}, Solid<StandardCommandQUADXY>, nullptr},
      {{"sphere"}, Solid<StandardCommandSPHERE>, nullptr},
      {{"triangle"}, Make<StandardCommandTRIANGLE>, nullptr},
      {{"wedge"}, Solid<StandardCommandTRIANGLE>, nullptr},
      // The turtle: 3-D text.
      {{"type"}, Make<StandardCommandTYPE>, nullptr},
      {{"settypesize"}, Make<StandardCommandTYPESIZE>, nullptr},
      {{"settypedepth"}, Make<StandardCommandTYPEDEPTH>, nullptr},
      {{"settypestretch"}, Make<StandardCommandTYPESTRETCH>, nullptr},
      {{"settypeface"}, Make<StandardCommandTYPEFACE>, nullptr},
      {{"settypefilled"}, Make<StandardCommandTYPEFILLED>, nullptr},
      // The turtle: tags and models.
      {{"tagbegin"}, Make<StandardCommandTAGBEGIN>, nullptr},
      {{"tagend"}, Make<StandardCommandTAGEND>, nullptr},
      {{"tagerase"}, Make<StandardCommandTAGDELETE>, nullptr},
      {{"tagshow"}, Make<StandardCommandTAGVISIBLE>, nullptr},
      {{"taghide"},
       []() -> CommandPtr {
         // `tagshow` makes the same class through Make and keeps `hidden` false. A new object
         // comes from each call, so the flag set for `taghide` cannot reach a `tagshow` command.
         auto c = std::make_shared<StandardCommandTAGVISIBLE>();
         // The flag belongs to the command object and is fixed before it is handed out, so the
         // word typed decides the state and needs no extra input for it.
         c->hidden = true;
         return c;
       },
       nullptr},
      {{"tagswitch"}, Make<StandardCommandTAGSWITCH>, nullptr},
      {{"setmodel"}, Make<StandardCommandSETMODEL>, nullptr},
      // The turtle: pictures.
      {{"savepic"}, Make<StandardCommandSAVEPIC>, nullptr},
      {{"loadpic"}, Make<StandardCommandLOADPIC>, nullptr},
      // The Logo camera.
      {{"camreset"}, Make<StandardCommandCRESET>, nullptr},
      {{"camorbit"}, Make<StandardCommandCORBIT>, nullptr},
      {{"camzoom"}, Make<StandardCommandCZOOM>, nullptr},
      {{"camrotate"}, Make<StandardCommandCROT>, nullptr},
      {{"camfocus"}, Make<StandardCommandCFOCUSTOITLE>, nullptr},
      {{"setcamheading"}, Make<StandardCommandCHEADING>, nullptr},
      {{"setcampos"}, Make<StandardCommandSETCAMPOS>, nullptr},
      {{"cammove"}, Make<StandardCommandCAMMOVE>, nullptr},
      {{"camturtle"}, Make<StandardCommandCAMTURTLE>, nullptr},
      {{"camfollow"}, Make<StandardCommandCAMFOLLOW>, nullptr},
      {{"camcontrol"}, Make<StandardCommandCAMCONTROL>, nullptr},
      {{"joystick"}, Make<StandardCommandJOYSTICK>, nullptr},
      {{"camheading"}, nullptr, Report<StandardFunctionCAMHEADING>},
      {{"campos"}, nullptr, Report<StandardFunctionCAMPOS>},
      // Sound and music.
      {{"toot"}, Make<StandardCommandTOOT>, nullptr},
      {{"noise"}, Make<StandardCommandNOISE>, nullptr},
      {{"playnotes"}, Make<StandardCommandPLAYNOTES>, nullptr},
      {{"setinstrument"}, Make<StandardCommandSETINSTRUMENT>, nullptr},
      {{"musicplay"}, Make<StandardCommandMUSICPLAY>, nullptr},
      {{"musicstop"}, Make<StandardCommandMUSICSTOP>, nullptr},
      // The workspace editor.
      {{"edit"}, Make<StandardCommandEDIT>, nullptr},  };
  // The reference stays valid after the call because the table is static, and callers see it as
  // const. The keys point at string literals, which live as long as the program, so a copied row
  // keeps usable words too.
  return rows;
}

}  // namespace ambrel::logo::table
