#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_harness.h"
#include "tests/support/window_setup.h"

namespace wivo::test {
namespace {

TEST(Menu, TreeInBothLanguages) {
  auto title = [](const MenuTree& t) {
    std::vector<std::string> out;
    for (const auto& m : t.menus) {
      out.push_back("[" + m.title + "]");
      for (const auto& i : m.items) out.push_back(i.separator ? "-" : i.title + " " + i.key);
    }
    return out;
  };
  EXPECT_EQ(title(menuTree(true)),
            (std::vector<std::string>{"[]", "About WIVO Note ", "-", "Hide WIVO Note h",
                                      "Hide Others h", "-", "Quit WIVO Note q", "[Edit]", "Cut x",
                                      "Copy c", "Paste v", "[Window]", "Minimize m", "Zoom "}));
  EXPECT_EQ(title(menuTree(false)),
            (std::vector<std::string>{"[]", "Über WIVO Note ", "-", "WIVO Note ausblenden h",
                                      "Andere ausblenden h", "-", "WIVO Note beenden q",
                                      "[Bearbeiten]", "Ausschneiden x", "Kopieren c", "Einsetzen v",
                                      "[Fenster]", "Im Dock ablegen m", "Zoomen "}));
  const MenuTree t = menuTree(false);
  EXPECT_EQ(t.menus[0].items[3].modifiers, 0x180000u);
  EXPECT_EQ(t.menus[0].items[2].modifiers, 0x100000u);
  EXPECT_EQ(t.menus[0].items[5].action, MenuAction::Quit);
  EXPECT_EQ(t.windowsMenu, 2);
}

TEST(Menu, BuiltOnceInTheLanguageOfTheLaunch) {
  AppHarness h(Env{{"LANG", "en_US.UTF-8"}});
  h.launched();
  ASSERT_TRUE(h.desktop.menu);
  EXPECT_EQ(h.desktop.menu->menus[1].title, "Edit");
  EXPECT_EQ(h.desktop.log.front(), "menu");
}

// The menu alone: the window fills its screen's visible frame, as at launch.
struct MenuSetup : WindowSetup {
  std::unique_ptr<FakeWebView> web = std::make_unique<FakeWebView>(WebViewSettings{});
  MainMenu menu{desktop, *control, [this] { return web.get(); }};
};

TEST(MainMenu, EachItemIsCarriedOutByTheApplication) {
  using A = MenuAction;
  using E = EditingCommand;
  struct Case {
    A action;
    std::vector<std::string> log;  // what the desktop was asked
    std::vector<E> edited;         // what the page was asked
    bool minimised;
  };
  const std::vector<Case> cases = {
      {A::About, {"about"}, {}, false},
      {A::Hide, {"hide"}, {}, false},
      {A::HideOthers, {"hideOthers"}, {}, false},
      {A::Quit, {"terminate"}, {}, false},
      {A::Cut, {}, {E::Cut}, false},
      {A::Copy, {}, {E::Copy}, false},
      {A::Paste, {}, {E::Paste}, false},
      {A::Minimize, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    MenuSetup a;
    a.desktop.log.clear();
    a.menu.run(c.action);
    EXPECT_EQ(a.desktop.log, c.log);
    EXPECT_EQ(a.web->editing, c.edited);
    EXPECT_EQ(a.window().minimized, c.minimised);
    EXPECT_TRUE(a.window().frameSets.empty());
  }

  // Without a web view the Edit items do nothing.
  MenuSetup without;
  without.web.reset();
  without.desktop.log.clear();
  without.menu.run(A::Copy);
  EXPECT_TRUE(without.desktop.log.empty());
}

// Zoom is the application's own maximising, the same as the page's "max": it restores the
// window that fills its visible frame, and maximises it again to exactly that frame.
TEST(MainMenu, ZoomSwitchesBetweenTheVisibleFrameAndTheNormalFrame) {
  MenuSetup a;
  const Frame visible{0, 0, 1920, 1050};
  a.menu.run(MenuAction::Zoom);
  EXPECT_EQ(a.window().frame(), (Frame{960 - 700, 525 - 440, 1400, 880}));
  EXPECT_FALSE(a.control->istMax());
  a.menu.run(MenuAction::Zoom);
  EXPECT_EQ(a.window().frame(), visible);
  EXPECT_TRUE(a.control->istMax());
  EXPECT_EQ(a.control->normalRahmen(), (Frame{260, 85, 1400, 880}));
  for (const auto& set : a.window().frameSets) EXPECT_TRUE(set.animate);
}

// Through the application: quitting from the menu goes through the quit policy, which asks a
// ready page, and zooming tells the page the window's new state.
TEST(MainMenu, TheApplicationRoutesTheDesktopsMenuActions) {
  AppHarness h;
  h.launched();
  h.app->didReceiveScriptMessage(R"({"m":"fenster.bereit","id":1})");
  seite(h);
  h.app->performMenuAction(MenuAction::Quit);
  h.app->performMenuAction(MenuAction::Zoom);
  EXPECT_EQ(seite(h), (std::vector<std::string>{R"({"e":"schliessenFragen","d":null})",
                                                R"({"e":"fenster","d":{"max":false}})"}));
  EXPECT_EQ(h.desktop.terminatedNow, 0);
  h.app->performMenuAction(MenuAction::Paste);
  EXPECT_EQ(h.web().editing, std::vector<EditingCommand>{EditingCommand::Paste});
}

}  // namespace
}  // namespace wivo::test
