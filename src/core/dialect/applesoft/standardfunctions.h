// The built-in functions of Applesoft, one class each. Each takes its
// evaluated arguments from its stack (last first) and pushes one result:
// numbers as NUMBER tokens at full precision, texts as STRING tokens. The
// counts are checked by the function base with the class's own name.
#pragma once

#include <string>
#include <vector>

#include "core/dialect/corefunction.h"

namespace ambrel::applesoft {

// The classes of this header share one pattern. The constructor sets the name and the count
// limits, and FunctionParams gives the argument types in written order. A FunctionExecute such as
// INT's runs the base version first and returns its error before it touches the stack.
class StandardFunctionABS : public dialect::CoreFunction {
 public:
  StandardFunctionABS() {
    // The word stands both here and in Syntax(), so a rename has to change the two together.
    Name = "ABS";
    MinParams = -1;
    MaxParams = 1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "ABS(<number>)"; }
};

class StandardFunctionATAN : public dialect::CoreFunction {
 public:
  StandardFunctionATAN() {
    Name = "ATAN";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "ATAN(<number>)"; }
};

class StandardFunctionCOS : public dialect::CoreFunction {
 public:
  StandardFunctionCOS() {
    Name = "COS";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "COS(<number>)"; }
};

// The argument is in radians: it goes straight to std::sin with no conversion from degrees.
class StandardFunctionSIN : public dialect::CoreFunction {
 public:
  StandardFunctionSIN() {
    Name = "SIN";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "SIN(<number>)"; }
};

class StandardFunctionTAN : public dialect::CoreFunction {
 public:
  StandardFunctionTAN() {
    Name = "TAN";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "TAN(<number>)"; }
};

class StandardFunctionEXP : public dialect::CoreFunction {
 public:
  StandardFunctionEXP() {
    Name = "EXP";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "EXP(<number>)"; }
};

// The base is e, so LOG(10) is about 2.302585. LOG(0) and negative arguments end in ILLEGAL
// QUANTITY ERROR.
class StandardFunctionLOG : public dialect::CoreFunction {
 public:
  StandardFunctionLOG() {
    Name = "LOG";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "LOG(<number>)"; }
};

class StandardFunctionSQR : public dialect::CoreFunction {
 public:
  StandardFunctionSQR() {
    Name = "SQR";
    MinParams = -1;
    MaxParams = 1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "SQR(<number>)"; }
};

// Only the sign counts, however small the magnitude: SGN(-0.001) is -1 and SGN(0) is 0.
class StandardFunctionSGN : public dialect::CoreFunction {
 public:
  StandardFunctionSGN() {
    Name = "SGN";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "SGN(<number>)"; }
};

// Rounds down, not toward zero, so INT(-0.5) is -1. The value stays a double all the way and is
// never squeezed through an integer type.
class StandardFunctionINT : public dialect::CoreFunction {
 public:
  StandardFunctionINT() {
    Name = "INT";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "INT(<number>)"; }
};

// Programs write RND; the longer class name does not appear in the language.
class StandardFunctionASRND : public dialect::CoreFunction {
 public:
  StandardFunctionASRND() {
    Name = "RND";
    MinParams = -1;
    MaxParams = -1;
  }
  // Kept in the object, so it outlives a single call; a new instance starts at 0.
  double lastval = 0;
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "RND(<number>)"; }
};

class StandardFunctionASC : public dialect::CoreFunction {
 public:
  StandardFunctionASC() {
    Name = "ASC";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING}; }
  std::string Syntax() override { return "ASC(<string>)"; }
};

// The number is a Unicode code point and not just a byte: CHR$(65) is A and CHR$(960) is the Greek
// letter pi.
class StandardFunctionCHRDollar : public dialect::CoreFunction {
 public:
  StandardFunctionCHRDollar() {
    Name = "CHR$";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "CHR$(<number>)"; }
};

// Takes a string and gives a number; an empty string gives 0.
class StandardFunctionLEN : public dialect::CoreFunction {
 public:
  StandardFunctionLEN() {
    Name = "LEN";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING}; }
  std::string Syntax() override { return "LEN(<string>)"; }
};

// Both arguments are required. A count beyond the text gives the whole text, and a count of 0
// gives an empty string, not an error.
class StandardFunctionLEFTDollar : public dialect::CoreFunction {
 public:
  StandardFunctionLEFTDollar() {
    Name = "LEFT$";
    MinParams = 2;
    MaxParams = 2;
  }
  Error FunctionExecute(types::TokenList* params) override;
  // This is the written order; FunctionExecute meets it reversed, with the count on top of the
  // stack.
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING, types::TokenType::NUMBER}; }
  std::string Syntax() override { return "LEFT$(<string>,<number>)"; }
};

// Mirrors LEFT$ with the slice measured from the end: RIGHT$("HELLO",9) is the whole word, and a
// count of 0 or less gives an empty string.
class StandardFunctionRIGHTDollar : public dialect::CoreFunction {
 public:
  StandardFunctionRIGHTDollar() {
    Name = "RIGHT$";
    MinParams = 2;
    MaxParams = 2;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING, types::TokenType::NUMBER}; }
  std::string Syntax() override { return "RIGHT$(<string>,<number>)"; }
};

// Positions count from 1: MID$("HELLO",2,3) is ELL and MID$("HELLO",2) is ELLO. A start below 1
// reads from the first character, but the end is still worked out from the written start, so
// MID$("HELLO",0,3) is HE. A start past the end gives an empty string.
class StandardFunctionMIDDollar : public dialect::CoreFunction {
 public:
  StandardFunctionMIDDollar() {
    Name = "MID$";
    MinParams = 2;
    // The count may be left out; FunctionExecute tells the two forms apart by the stack's size, 3
    // or 2.
    MaxParams = 3;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING, types::TokenType::NUMBER, types::TokenType::NUMBER}; }
  std::string Syntax() override { return "MID$(<string>,<number>,<number>)"; }
};

// The text has the same characters that PRINT shows for the number, as both use DisplayNumber.
class StandardFunctionSTRDollar : public dialect::CoreFunction {
 public:
  StandardFunctionSTRDollar() {
    Name = "STR$";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "STR$(<string>)"; }
};

// Goes the other way from STR$: it takes text and gives the number that ValueOfText reads in it.
class StandardFunctionVAL : public dialect::CoreFunction {
 public:
  StandardFunctionVAL() {
    Name = "VAL";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING}; }
  std::string Syntax() override { return "VAL(<string>)"; }
};

// Gives the blanks as a value and leaves the cursor alone, so SPC(3) shows on the screen only once
// it is printed. A count above kMaxStringLength is an error.
class StandardFunctionSPC : public dialect::CoreFunction {
 public:
  StandardFunctionSPC() {
    Name = "SPC";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "SPC(<number>)"; }
};

// Works by side effect: it puts out blanks until the cursor reaches the column, counted from 1,
// and then gives an empty string so that PRINT adds nothing. From the left edge TAB(10) takes 9
// blanks. A column already passed, or one beyond the screen's width, puts out none.
class StandardFunctionTAB : public dialect::CoreFunction {
 public:
  StandardFunctionTAB() {
    Name = "TAB";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "TAB(<number>)"; }
};

// Gives GetCursorX as it is, counted from 0, while TAB counts from 1: after TAB(10) from the left
// edge, POS(0) is 9.
class StandardFunctionPOS : public dialect::CoreFunction {
 public:
  StandardFunctionPOS() {
    Name = "POS";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "POS(<number>)"; }
};

// The argument picks how the amount is found: 0 goes through CleanStrings, and a non-zero value
// only reads GetFree.
class StandardFunctionFRE : public dialect::CoreFunction {
 public:
  StandardFunctionFRE() {
    Name = "FRE";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "FRE(<number>)"; }
};

// Paddles are 0 to 3 and higher numbers wrap round, so PDL(6) is paddle 2. RunProgram sets the
// four to 127 before a program starts.
class StandardFunctionPDL : public dialect::CoreFunction {
 public:
  StandardFunctionPDL() {
    Name = "PDL";
    MinParams = 1;
    MaxParams = 1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "PDL(<number>)"; }
};

// Not a free read: the host is told to wait a little for each one, so a loop of PEEKs is paced.
class StandardFunctionPEEK : public dialect::CoreFunction {
 public:
  StandardFunctionPEEK() {
    Name = "PEEK";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "PEEK(<number>)"; }
};

// Takes two or three arguments, and the last two are the point's x and y.
class StandardFunctionSCRN : public dialect::CoreFunction {
 public:
  StandardFunctionSCRN() {
    Name = "SCRN";
    MinParams = 2;
    MaxParams = 3;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER, types::TokenType::NUMBER, types::TokenType::NUMBER}; }
  std::string Syntax() override { return "SCRN(X, Y, Z)"; }
};

// With a console that has a memory map the number goes to CallUsr; otherwise USR(X) is simply X.
class StandardFunctionUSR : public dialect::CoreFunction {
 public:
  StandardFunctionUSR() {
    Name = "USR";
    MinParams = -1;
    MaxParams = -1;
  }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NUMBER}; }
  std::string Syntax() override { return "USR(<number>)"; }
};

}  // namespace ambrel::applesoft
