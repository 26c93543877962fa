// The statements that work on program files and on the stored program as
// a whole: LOAD, SAVE and AUTOSAVE (the program in its text form in the
// virtual file system), DEL, RENUMBER and REORGANIZE; and those that hand
// the slot on: LANG (another language), EXIT (back to the parent, or the
// slot restarted), CAT (the file catalogue) and HELP (the help viewer); and
// PACKAGE.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dialect/applesoft/standardcommands.h"

namespace ambrel::control {
class FileCatalog;
class ProcessorHost;
class SlotWiring;
}

namespace ambrel::applesoft {

class StandardCommandLOAD : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "LOAD \"<filename>\""; }
};

class StandardCommandSAVE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "SAVE \"<filename>\""; }
};

class StandardCommandAUTOSAVE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "SAVE \"<filename>\""; }
};

class StandardCommandDEL : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DEL x, y"; }
};

class StandardCommandRENUMBER : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RENUMBER"; }
};

class StandardCommandREORGANIZE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "REORGANIZE"; }
};

class StandardCommandDIALECT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DIALECT"; }
};

class StandardCommandEXIT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "END"; }
};

// EXIT's two ways out, which Logo's EXIT takes too. A child interpreter
// gives the screen back to its parent as it was and the two forget each
// other; a slot's own interpreter forgets the media the slot started with
// and has the slot rebuilt from its defaults.
void ReturnToParent(interfaces::SlotWiring* e, const interfaces::SlotRoles& parent);
void RestartFromDefaults(interfaces::ProcessorHost* e);

// CAT and CATALOG: the file catalogue, kept from the object's first run so
// that later runs reopen it where the user left it.
class StandardCommandCAT : public Statement {
 public:
  StandardCommandCAT();
  ~StandardCommandCAT() override;
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "XCAT"; }

 private:
  std::unique_ptr<control::FileCatalog> filepanel_;
  int lastindex_ = 0;
};

class StandardCommandHELP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HELP"; }
};

// Program packages (".t4p" in the work folder). Integer BASIC
// registers it; Applesoft does not.
class StandardCommandPACKAGE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "PACKAGE <ADD|DEL|META> "; }
};

// RENUMBER's and REORGANIZE's start and step (1000 and 10 unless given);
// "ILLEGAL QUANTITY ERROR" for a step below 1 or a start outside 0-63999.
struct RenumberArguments {
  std::int64_t start = 1000;
  std::int64_t step = 10;
};
Result<RenumberArguments> ReadRenumberArguments(const interfaces::Caller& e,
                                                const types::TokenList& tokens);

// A program file found in a folder, with the language its type runs in.
struct ProgramFile {
  std::string name;  // as the folder resolves it
  std::string dialect;
};
// The file a program name names: as given when it has an extension of the
// file-type table, else the name with the first program extension that
// exists. None when no such file is there.
std::optional<ProgramFile> FindProgramFile(const std::string& folder, const std::string& file);

// The title of the dialect a file's type runs in ("fp" Applesoft, "int"
// INTEGER, "shell" Shell), empty for a type that switches no language.
std::string TitleOf(const std::string& code);

// Splits a line into words for completion: at blanks, and each of the
// splitter characters a word of its own.
std::vector<std::string> Fields(const std::string& text, std::string_view splitters);
// The folders (with "/") and files whose names begin as the typed word
// does (quotes dropped), relative to the work folder unless the word
// begins with "/"; and the length of the word they complete.
std::pair<int, types::TokenList> FileCompletions(interfaces::SlotWiring* e,
                                                 const std::string& word);

// How a dialect's disk commands differ: the error for an address, length,
// record or record length out of range, and whether CHAIN keeps the
// variables (else it loads through the dialect's own LOAD).
struct DOSDialect {
  const char* rangeError = "ILLEGAL QUANTITY ERROR";
  bool chainKeepsVariables = true;
};
// A disk command printed after CHR$(4): BRUN, BLOAD, VERIFY, BSAVE, RUN,
// CHAIN, WRITE, READ, APPEND, CLOSE, OPEN and PR#, known by their first
// letters in upper case; any other text is ignored.
Error RunDOSCommand(const interfaces::Caller& e, const std::string& command,
                    const DOSDialect& how);

// Puts the interpreter in a fresh state before a load: the machine profile
// again, TXTTAB at $0801, the variables, stacks and trap afresh.
void resetState(const interfaces::StatementRoles& e);

// A file name argument: in direct mode the tokens taken literally, in a
// program evaluated; each character reduced to its low seven bits.
Result<std::string> FileNameArgument(const interfaces::Caller& e, const types::TokenList& tokens);

}  // namespace ambrel::applesoft
