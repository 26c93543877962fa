// Who a slot is and what it is wired to: its name, its producer, the
// parent and child interpreters, the dialect and spec, its folders and
// flags. Read per command.
#pragma once

#include <memory>
#include <string>

#include "core/interfaces/slot_roles.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Dialecter;
class Producable;
class VM;

class SlotWiring {
 public:
  virtual ~SlotWiring() = default;

  virtual std::string GetName();
  virtual std::string GetUUID();
  virtual void SetVM(interfaces::VM* vm);
  virtual Producable* GetProducer();
  virtual void SetProducer(Producable* p);
  // The parent and child are handed out as roles (none: no slot).
  virtual SlotRoles GetParent();
  virtual void SetParent(SlotRoles p);
  virtual SlotRoles GetChild();
  // This interpreter's own roles, as a holder of one of them hands them on.
  virtual SlotRoles GetSelf();
  virtual void SetChild(SlotRoles c);
  virtual SlotRoles NewChild(const std::string& name);
  virtual SlotRoles NewChildWithParamsAndTask(const std::string& name, const std::string& dialect,
                                              const types::TokenList& params, const std::string& task);
  virtual void Bind(SlotRoles other);
  virtual std::shared_ptr<Dialecter> GetDialect();
  virtual void SetDialect(std::shared_ptr<Dialecter> d, bool preserve, bool silent);
  virtual std::string GetSpec();
  virtual void SetSpec(const std::string& spec);
  virtual Error LoadSpec(const std::string& spec);
  virtual std::string GetWorkDir();
  virtual void SetWorkDir(const std::string& dir);
  virtual std::string GetProgramDir();
  virtual void SetProgramDir(const std::string& dir);
  virtual bool IsLumoControl();
  virtual void SetLumoControl(bool b);
  virtual bool IsDisabled();
  virtual void SetDisabled(bool b);
};

}  // namespace ambrel::interfaces
