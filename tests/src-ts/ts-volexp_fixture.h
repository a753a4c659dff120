// Volumes of a private registry that the exported volume calls see: the
// workspace's registry is the fixture's while a test runs. For the tests of
// the volume exports (which answer in a message buffer of their own).
#ifndef TESTS_SRC_TS_TS_VOLEXP_FIXTURE_H
#define TESTS_SRC_TS_TS_VOLEXP_FIXTURE_H

#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-volinfo_fixture.h"

class ExportedVolumes : public Volumes {
 protected:
  void SetUp() override {
    Volumes::SetUp();
    saved_ = w_->volumes;
    w_->volumes = &m_;
  }
  void TearDown() override {
    w_->volumes = saved_;
    Volumes::TearDown();
  }

  char err_[SY_MSG_SIZE] = {};
  C_VOLUME_MANAGER* saved_ = nullptr;
};

#endif
