#pragma once

#include "platform/registry/RegistryService.h"
#include "tests/support/TempDataHome.h"

#include <gtest/gtest.h>

// Every test gets its own data folder and so its own empty registry store.
class FreshStore : public ::testing::Test {
protected:
    void SetUp() override { platform::reg::CloseStore(); }
    void TearDown() override { platform::reg::CloseStore(); }

    TempDataHome home_;
};
