// A product module loaded from a test's own data location through the
// kernel's load protocol, with the entries a test binds.
#ifndef TESTS_MODULES_MODULE_LOADER_H
#define TESTS_MODULES_MODULE_LOADER_H

#include <gtest/gtest.h>

#include "src-ts/ts-mod.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

class LoadedModule {
 public:
  explicit LoadedModule(const char* file) {
    dir_.install_product(file);
    mod_slot_init(&slot_, dir_.path(), file);
  }
  ~LoadedModule() { mod_slot_free(&slot_); }
  // 0 with every entry bound, or the protocol's result with its text.
  int load(const T_MOD_ENTRY* entries, int count, char* msg) {
    static const T_MOD_TEXTS texts = {"not installed", "corrupted", "entry missing"};
    return mod_slot_load(msg, &slot_, entries, count, &texts, nullptr, nullptr);
  }
  ModuleDir& dir() { return dir_; }

 private:
  ModuleDir dir_;
  C_MODULE_SLOT slot_;
};

#endif
