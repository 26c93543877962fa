// Makes Integer BASIC attachable by name: after `RegisterAppleInteger` a
// slot that bootstraps "int" (LANG INT, a launched .int file, a LOAD of
// one) gets a fresh Integer BASIC dialect. The program's start-up calls it
// once; calling it again only replaces the same entry.
#pragma once

namespace ambrel::appleinteger {

void RegisterAppleInteger();

}  // namespace ambrel::appleinteger
