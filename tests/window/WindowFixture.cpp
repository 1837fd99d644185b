/*
 * Builds and takes down the surroundings of a window test and reads the window's lists back as
 * plain strings. Ports and settings that start-up should see must be in place before Start, which
 * creates `window`. Lines and BoxItems dereference that pointer, so they need Start first.
 */
#include "tests/window/WindowFixture.h"

#include "platform/registry/RegistryService.h"
#include "platform/serial/ComPortMap.h"
#include "registry/clsRegistryAccess.h"

#include <QCoreApplication>

void WindowFixture::SetUp() {
    platform::reg::CloseStore();
    home = std::make_unique<TempDataHome>();
    // Never number or open the machine's own serial devices from a test.
    platform::ComPortMap::setAutoNumbering(false);
    boxes = std::make_unique<ModalWatcher>();
}

void WindowFixture::TearDown() {
    // The window goes first because it may still hold a port open; the home goes last, after the
    // store kept in it is closed.
    window.reset();
    ports.clear();
    boxes.reset();
    platform::reg::CloseStore();
    home.reset();
}

void WindowFixture::MapPorts(std::initializer_list<int> numbers) {
    for (int n : numbers) {
        auto pty = std::make_unique<PtyPair>();
        pty->MapAs(n);
        ports[n] = std::move(pty);
    }
}

void WindowFixture::SaveSetting(const std::string& text) {
    clsRegistryAccess registry;
    ASSERT_NE(registry.WriteString(BootLoader::SettingsKey, BootLoader::SettingsValue, text), 0);
}

std::optional<std::string> WindowFixture::SavedSetting() {
    clsRegistryAccess registry;
    // A single NUL character serves as the default, so an absent value can be told from a stored
    // empty string.
    const std::string missing(1, '\0');
    std::string value =
        registry.ReadString(BootLoader::SettingsKey, BootLoader::SettingsValue, missing);
    if (value == missing) {
        return std::nullopt;
    }
    return value;
}

BootLoader& WindowFixture::Start() {
    window = std::make_unique<BootLoader>();
    window->Form_Load();
    return *window;
}

QStringList WindowFixture::Lines() const {
    QStringList lines;
    auto* list = window->findChild<QListWidget*>("lstMessages");
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    return lines;
}

QStringList WindowFixture::BoxItems() const {
    QStringList items;
    for (int i = 0; i < Box()->count(); ++i) {
        items << Box()->itemText(i);
    }
    return items;
}
