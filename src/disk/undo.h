// Keeps a copy of a wrapper's bytes for the length of one writing
// operation and puts it back when the operation fails, so that a failed
// write, replacement or deletion leaves the volume exactly as it was.
// Nested operations (a replacement deleting the old file) share the copy of
// the outermost one.
#pragma once

#include "disk/diskimage.h"

namespace ambrel::disk {

class Undo {
 public:
  explicit Undo(DSKWrapper& w) : w_(w), outer_(!w.undoActive_) {
    if (outer_) {
      saved_ = w.Data;
      w.undoActive_ = true;
    }
  }
  ~Undo() {
    if (outer_) w_.undoActive_ = false;
  }
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;

  Error Finish(Error err) {
    if (err && outer_) w_.Data = saved_;
    return err;
  }

 private:
  DSKWrapper& w_;
  bool outer_;
  DSKContainer saved_;
};

}  // namespace ambrel::disk
