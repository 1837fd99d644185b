#pragma once

#include "window/BootLoader.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>

// A fresh data home per test (its own registry store and COM names), pseudo-terminals mapped as
// COM ports, and the real window on the offscreen platform.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void MapPorts(std::initializer_list<int> numbers);
    void SaveSetting(const std::string& text);
    std::optional<std::string> SavedSetting();

    // Creates the window and runs its start-up, as the program does before showing it.
    BootLoader& Start();

    QComboBox* Box() const { return window->findChild<QComboBox*>("cboComPort"); }
    QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QStringList Lines() const;
    QStringList BoxItems() const;

    std::unique_ptr<TempDataHome> home;
    std::map<int, std::unique_ptr<PtyPair>> ports;
    std::unique_ptr<ModalWatcher> boxes;
    std::unique_ptr<BootLoader> window;
};
